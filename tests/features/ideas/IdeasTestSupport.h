#pragma once

#include "../projects/GoalsTestSupport.h"

#include "features/ideas/IdeaService.h"
#include "records/IdeaDTO.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>

// Idea records and the service's replies carrying them, for the idea
// service, view model and screen tests.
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

inline FakeReply ideaListReply(const QList<IdeaDTO> &ideas)
{
    QByteArray body = "{\"ideas\":[";
    for (qsizetype i = 0; i < ideas.size(); ++i)
        body += (i ? "," : "") + json::encode(ideas[i]);
    return FakeReply::json(200, body + "]}");
}

inline FakeReply ideaReply(const IdeaDTO &idea)
{
    return FakeReply::json(200, "{\"idea\":" + json::encode(idea) + "}");
}

inline FakeReply ideaFailureReply(int status = 500, const QByteArray &message = "The idea service is down.")
{
    return FakeReply::json(status, "{\"error\":\"" + message + "\"}");
}

inline QByteArray ideaListTarget(const std::optional<QString> &repositoryId = std::nullopt)
{
    return IdeaService::listPath(repositoryId).toUtf8();
}

inline QByteArray ideaTarget(const QString &ideaId)
{
    return IdeaService::ideaPath(ideaId).toUtf8();
}

inline QList<QString> idsOf(const QList<IdeaDTO> &ideas)
{
    QList<QString> ids;
    for (const IdeaDTO &idea : ideas)
        ids.append(idea.id);
    return ids;
}

} // namespace corvane::testing
