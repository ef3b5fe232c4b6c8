/*
 * Carries a single project with its idea and task lists, and maps each member to its JSON key
 * through jsonFields(). It is a plain value: an inline edit returns a changed copy and leaves the
 * original as it was. The list row's fields are declared again, not inherited from GoalDTO, so a
 * field added there must be added here too, both as a member and in jsonFields().
 */
#pragma once

#include "records/GoalDTO.h"

namespace corvane {

// One project in full: the fields of its list row in the same order, then
// the ideas and tasks that belong to it. Identified by `id`.
struct GoalDetailDTO {
    QString id;
    QString name;
    std::optional<QString> context;
    GoalStatus status = GoalStatus::active;
    std::optional<QString> targetDate;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    qint64 taskCount = 0;
    qint64 workingCount = 0;
    qint64 needsYouCount = 0;
    qint64 reviewCount = 0;
    qint64 doneCount = 0;
    GoalProgressDTO progress;
    // Decoded on its own and not tied to `ideas.size()` by anything here, so code that changes
    // `ideas` must set this count itself.
    qint64 ideaCount = 0;
    std::optional<QString> repositoryConnectionId;
    QList<RepositorySummaryDTO> repositories;
    QList<GoalIdeaSummaryDTO> ideas;
    QList<GoalTaskSummaryDTO> tasks;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &GoalDetailDTO::id),
            json::required("name", &GoalDetailDTO::name),
            json::optional("context", &GoalDetailDTO::context),
            json::required("status", &GoalDetailDTO::status),
            json::optional("targetDate", &GoalDetailDTO::targetDate),
            json::optional("createdAt", &GoalDetailDTO::createdAt),
            json::optional("updatedAt", &GoalDetailDTO::updatedAt),
            json::required("taskCount", &GoalDetailDTO::taskCount),
            json::required("workingCount", &GoalDetailDTO::workingCount),
            json::required("needsYouCount", &GoalDetailDTO::needsYouCount),
            json::required("reviewCount", &GoalDetailDTO::reviewCount),
            json::required("doneCount", &GoalDetailDTO::doneCount),
            json::required("progress", &GoalDetailDTO::progress),
            json::required("ideaCount", &GoalDetailDTO::ideaCount),
            json::optional("repositoryConnectionId", &GoalDetailDTO::repositoryConnectionId),
            json::required("repositories", &GoalDetailDTO::repositories),
            json::required("ideas", &GoalDetailDTO::ideas),
            json::required("tasks", &GoalDetailDTO::tasks),
        };
    }

    // Compares every member, the lists item by item and in order: the same two tasks swapped, or
    // one task with a new `updatedAt`, make two details unequal.
    friend bool operator==(const GoalDetailDTO &, const GoalDetailDTO &) = default;

    // The same edit as GoalDTO::applyingInlineEditValue; `ideas` and `tasks`
    // stay.
    GoalDetailDTO applyingInlineEditValue(GoalInlineEditField field, const std::optional<QString> &value,
                                          const std::optional<QList<RepositorySummaryDTO>> &repositories) const;
};

} // namespace corvane
