#pragma once

#include "records/GoalInlineEditField.h"
#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskEnumerations.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// Projects are goals in the data: the records are named after goals.

enum class GoalStatus { active, paused, completed };

constexpr std::array<WireCase<GoalStatus>, 3> wireCases(GoalStatus)
{
    return {{
        {GoalStatus::active, "active"},
        {GoalStatus::paused, "paused"},
        {GoalStatus::completed, "completed"},
    }};
}

// "Active", "Paused" or "Completed", as the projects screen shows it.
QString displayName(GoalStatus status);

// The task progress of a project as the service counts it; the client
// computes none of the numbers.
struct GoalProgressDTO {
    qint64 totalTasks = 0;
    qint64 completedTasks = 0;
    qint64 percent = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("totalTasks", &GoalProgressDTO::totalTasks),
            json::required("completedTasks", &GoalProgressDTO::completedTasks),
            json::required("percent", &GoalProgressDTO::percent),
        };
    }

    friend bool operator==(const GoalProgressDTO &, const GoalProgressDTO &) = default;
};

// An idea listed under a project. Identified by `id`.
struct GoalIdeaSummaryDTO {
    QString id;
    QString title;
    std::optional<QString> notes;
    std::optional<QString> createdAt;
    std::optional<RepositorySummaryDTO> repository;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &GoalIdeaSummaryDTO::id),
            json::required("title", &GoalIdeaSummaryDTO::title),
            json::optional("notes", &GoalIdeaSummaryDTO::notes),
            json::optional("createdAt", &GoalIdeaSummaryDTO::createdAt),
            json::optional("repository", &GoalIdeaSummaryDTO::repository),
        };
    }

    friend bool operator==(const GoalIdeaSummaryDTO &, const GoalIdeaSummaryDTO &) = default;
};

// A task listed under a project, its executor flattened into four fields.
// Identified by `id`.
struct GoalTaskSummaryDTO {
    QString id;
    std::optional<qint64> taskNumber;
    std::optional<QString> identifier;
    QString title;
    TaskStatus status = TaskStatus::todo;
    bool attentionRequired = false;
    std::optional<QString> updatedAt;
    ExecutorType executorType = ExecutorType::unassigned;
    std::optional<QString> executorUserId;
    std::optional<QString> executorDisplayName;
    std::optional<QString> executorEmail;
    std::optional<RepositorySummaryDTO> repository;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &GoalTaskSummaryDTO::id),
            json::optional("taskNumber", &GoalTaskSummaryDTO::taskNumber),
            json::optional("identifier", &GoalTaskSummaryDTO::identifier),
            json::required("title", &GoalTaskSummaryDTO::title),
            json::required("status", &GoalTaskSummaryDTO::status),
            json::required("attentionRequired", &GoalTaskSummaryDTO::attentionRequired),
            json::optional("updatedAt", &GoalTaskSummaryDTO::updatedAt),
            json::required("executorType", &GoalTaskSummaryDTO::executorType),
            json::optional("executorUserId", &GoalTaskSummaryDTO::executorUserId),
            json::optional("executorDisplayName", &GoalTaskSummaryDTO::executorDisplayName),
            json::optional("executorEmail", &GoalTaskSummaryDTO::executorEmail),
            json::optional("repository", &GoalTaskSummaryDTO::repository),
        };
    }

    friend bool operator==(const GoalTaskSummaryDTO &, const GoalTaskSummaryDTO &) = default;

    // Worded exactly as the same task's label in the task list.
    QString assigneeLabel(const std::optional<QString> &signedInUserId) const;
};

// One project as a row of the project list. Identified by `id`.
struct GoalDTO {
    QString id;
    QString name;
    std::optional<QString> context;
    GoalStatus status = GoalStatus::active;
    std::optional<QString> targetDate; // "yyyy-MM-dd" when created here
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    qint64 taskCount = 0;
    qint64 workingCount = 0;
    qint64 needsYouCount = 0;
    qint64 reviewCount = 0;
    qint64 doneCount = 0;
    GoalProgressDTO progress;
    qint64 ideaCount = 0;
    std::optional<QString> repositoryConnectionId;
    QList<RepositorySummaryDTO> repositories;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &GoalDTO::id),
            json::required("name", &GoalDTO::name),
            json::optional("context", &GoalDTO::context),
            json::required("status", &GoalDTO::status),
            json::optional("targetDate", &GoalDTO::targetDate),
            json::optional("createdAt", &GoalDTO::createdAt),
            json::optional("updatedAt", &GoalDTO::updatedAt),
            json::required("taskCount", &GoalDTO::taskCount),
            json::required("workingCount", &GoalDTO::workingCount),
            json::required("needsYouCount", &GoalDTO::needsYouCount),
            json::required("reviewCount", &GoalDTO::reviewCount),
            json::required("doneCount", &GoalDTO::doneCount),
            json::required("progress", &GoalDTO::progress),
            json::required("ideaCount", &GoalDTO::ideaCount),
            json::optional("repositoryConnectionId", &GoalDTO::repositoryConnectionId),
            json::required("repositories", &GoalDTO::repositories),
        };
    }

    friend bool operator==(const GoalDTO &, const GoalDTO &) = default;

    // The copy shown while an inline edit of `field` is in flight, and
    // again once the service accepted it. The value is used as given: for
    // `name` an absent value keeps the name, for `context` it leaves an
    // empty context, for `status` an unknown wire value keeps the status.
    // A given repository list replaces `repositories` whatever the field.
    // `updatedAt`, the counts and the progress stay.
    GoalDTO applyingInlineEditValue(GoalInlineEditField field, const std::optional<QString> &value,
                                    const std::optional<QList<RepositorySummaryDTO>> &repositories) const;
};

} // namespace corvane
