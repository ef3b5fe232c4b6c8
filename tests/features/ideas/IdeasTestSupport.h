#pragma once

#include "../projects/GoalsTestSupport.h"
#include "IdeaRecordsTestSupport.h"

#include "records/IdeaDTO.h"

#include <QList>
#include <QString>

#include <optional>

// Idea records as the idea service and model tests make them; the replies
// carrying them are IdeaRecordsTestSupport.h's.
namespace corvane::testing {

// An idea as the list sends it, in the "app" repository and no project.
inline IdeaDTO ideaRow(const QString &id, const QString &title = {})
{
    return IdeaDTO{.id = id,
                   .title = title.isEmpty() ? u"Idea "_s + id : title,
                   .description = u"About "_s + id,
                   .repository = repositorySummary(u"app"_s),
                   .createdAt = u"2026-12-01T09:00:00Z"_s,
                   .updatedAt = u"2026-12-02T09:00:00Z"_s};
}

inline IdeaTaskSummaryDTO ideaTask(const QString &id, TaskStatus status)
{
    return IdeaTaskSummaryDTO{.id = id, .taskNumber = 7, .identifier = u"COR-7"_s, .title = u"Task "_s + id,
                              .status = status};
}

} // namespace corvane::testing
