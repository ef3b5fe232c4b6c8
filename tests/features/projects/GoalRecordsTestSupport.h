/*
 * Builds project, idea and task records with fixed, predictable fields from little more than an
 * id, and wraps them in the JSON replies the fake service hands out. A row from goalRow is widened
 * by goalDetail with ideas and tasks, and rowOf narrows a detail back to its row, so a test can
 * queue a reply and compare the decoded result with the very value it was made from. The target
 * helpers take their paths from GoalService instead of spelling them out again.
 */
#pragma once

#include "features/projects/GoalService.h"
#include "records/GoalDTO.h"
#include "records/GoalDetailDTO.h"
#include "records/IdeaDTO.h"
#include "records/RecordCodec.h"
#include "support/FakeService.h"
#include "support/RecordReplies.h"

#include <QList>
#include <QString>

#include <optional>

// Project records and the service's replies carrying them, for the project
// service, model and screen tests and the idea tests that list projects.
// Nothing here brings a fixture along.
namespace corvane::testing {

using namespace Qt::StringLiterals;

// The id and full name derive from the name: "app" gives "repo-app" and "acme/app". Two summaries
// made from one name are therefore the same repository.
inline RepositorySummaryDTO repositorySummary(const QString &name)
{
    return RepositorySummaryDTO{.id = u"repo-"_s + name, .name = name, .fullName = u"acme/"_s + name};
}

// A project as the list sends it.
inline GoalDTO goalRow(const QString &id, const QString &name = {}, GoalStatus status = GoalStatus::active)
{
    // An empty name falls back to one made from the id, so goalRow("x") is called "Project x". A
    // test that needs a nameless row has to clear the field afterwards. The timestamps are
    // constants, which keeps two rows made from the same arguments equal.
    return GoalDTO{.id = id,
                   .name = name.isEmpty() ? u"Project "_s + id : name,
                   .context = u"Why "_s + id,
                   .status = status,
                   .createdAt = u"2026-12-01T09:00:00Z"_s,
                   .updatedAt = u"2026-12-02T09:00:00Z"_s,
                   .progress = GoalProgressDTO{},
                   .repositories = {repositorySummary(u"app"_s)}};
}

// The same project in full, with its ideas and tasks.
inline GoalDetailDTO goalDetail(const GoalDTO &row, QList<GoalIdeaSummaryDTO> ideas = {},
                                QList<GoalTaskSummaryDTO> tasks = {})
{
    // The counts and progress come from the row and are not worked out from the lists: a detail
    // given two tasks still carries the row's taskCount. A field added to both record types has to
    // be copied here and in rowOf, or it stays at its initial value.
    return GoalDetailDTO{.id = row.id,
                         .name = row.name,
                         .context = row.context,
                         .status = row.status,
                         .targetDate = row.targetDate,
                         .createdAt = row.createdAt,
                         .updatedAt = row.updatedAt,
                         .taskCount = row.taskCount,
                         .workingCount = row.workingCount,
                         .needsYouCount = row.needsYouCount,
                         .reviewCount = row.reviewCount,
                         .doneCount = row.doneCount,
                         .progress = row.progress,
                         .ideaCount = row.ideaCount,
                         .repositoryConnectionId = row.repositoryConnectionId,
                         .repositories = row.repositories,
                         .ideas = std::move(ideas),
                         .tasks = std::move(tasks)};
}
// For tests where the row's contents don't matter: an active project with the fallback name and no
// ideas or tasks.
inline GoalDetailDTO goalDetail(const QString &id)
{
    return goalDetail(goalRow(id));
}

// The list row of a detail: what the service sends for the same project.
inline GoalDTO rowOf(const GoalDetailDTO &detail)
{
    // Leaves out the ideas and tasks but keeps the stored counts, so a test that edits the
    // detail's lists must set the counts itself if the row should show them.
    return GoalDTO{.id = detail.id,
                   .name = detail.name,
                   .context = detail.context,
                   .status = detail.status,
                   .targetDate = detail.targetDate,
                   .createdAt = detail.createdAt,
                   .updatedAt = detail.updatedAt,
                   .taskCount = detail.taskCount,
                   .workingCount = detail.workingCount,
                   .needsYouCount = detail.needsYouCount,
                   .reviewCount = detail.reviewCount,
                   .doneCount = detail.doneCount,
                   .progress = detail.progress,
                   .ideaCount = detail.ideaCount,
                   .repositoryConnectionId = detail.repositoryConnectionId,
                   .repositories = detail.repositories};
}

// Without a date the task has no updatedAt at all, which is different from an empty text. The
// title follows the id, so "a" becomes "Task a".
inline GoalTaskSummaryDTO goalTask(const QString &id, TaskStatus status, std::optional<QString> updatedAt = {},
                                   ExecutorType executorType = ExecutorType::unassigned,
                                   std::optional<QString> executorUserId = {})
{
    return GoalTaskSummaryDTO{.id = id,
                              .title = u"Task "_s + id,
                              .status = status,
                              .updatedAt = std::move(updatedAt),
                              .executorType = executorType,
                              .executorUserId = std::move(executorUserId)};
}

inline GoalIdeaSummaryDTO goalIdea(const QString &id, std::optional<QString> createdAt = {})
{
    return GoalIdeaSummaryDTO{.id = id, .title = u"Idea "_s + id, .createdAt = std::move(createdAt)};
}

inline FakeReply goalListReply(const QList<GoalDTO> &goals)
{
    return wrappedListReply("goals", goals);
}

inline FakeReply goalDetailReply(const GoalDetailDTO &detail)
{
    return wrappedReply("goal", detail);
}

// Carries a list row under the same "goal" key as the detail reply, so a created or updated
// project comes back without its ideas and tasks.
inline FakeReply goalMutationReply(const GoalDTO &goal)
{
    return wrappedReply("goal", goal);
}

inline FakeReply ideaCreatedReply(const QString &ideaId, const QString &goalId)
{
    return wrappedReply("idea", IdeaDTO{.id = ideaId,
                                        .title = u"An idea"_s,
                                        .goalId = goalId,
                                        .createdAt = u"2026-12-03T09:00:00Z"_s,
                                        .updatedAt = u"2026-12-03T09:00:00Z"_s});
}

inline FakeReply goalFailureReply(int status = 500, const QByteArray &message = "The project service is down.")
{
    return serviceErrorReply(status, message);
}

// The fixtures look routes up by the raw request target, so the path has to be in its encoded
// form. No repository id gives the unfiltered list.
inline QByteArray goalListTarget(const std::optional<QString> &repositoryId = std::nullopt)
{
    return GoalService::listPath(repositoryId).toUtf8();
}

inline QByteArray goalTarget(const QString &goalId)
{
    return GoalService::goalPath(goalId).toUtf8();
}

} // namespace corvane::testing
