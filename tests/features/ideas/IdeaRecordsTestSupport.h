#pragma once

#include "../projects/GoalRecordsTestSupport.h"

#include "features/ideas/IdeaService.h"
#include "records/IdeaDTO.h"
#include "support/RecordReplies.h"

#include <QList>
#include <QString>

#include <optional>

// The idea service's replies and targets, for the idea service, model and
// screen tests, beside the project records they list. Nothing here brings
// a fixture along; each kind of test makes its ideas its own way.
namespace corvane::testing {

inline FakeReply ideaListReply(const QList<IdeaDTO> &ideas)
{
    return wrappedListReply("ideas", ideas);
}

inline FakeReply ideaReply(const IdeaDTO &idea)
{
    return wrappedReply("idea", idea);
}

inline FakeReply ideaFailureReply(int status = 500, const QByteArray &message = "The idea service is down.")
{
    return serviceErrorReply(status, message);
}

inline QByteArray ideaListTarget(const std::optional<QString> &repositoryId = std::nullopt)
{
    return IdeaService::listPath(repositoryId).toUtf8();
}

inline QByteArray ideaTarget(const QString &ideaId)
{
    return IdeaService::ideaPath(ideaId).toUtf8();
}

} // namespace corvane::testing
