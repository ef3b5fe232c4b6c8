#pragma once

#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskEnumerations.h"

#include <QString>

#include <optional>

namespace corvane {

struct TaskDetailDTO;

// The project a task belongs to. Identified by `id`.
struct ProjectRelationshipSummaryDTO {
    QString id;
    QString name;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &ProjectRelationshipSummaryDTO::id),
            json::required("name", &ProjectRelationshipSummaryDTO::name),
        };
    }

    friend bool operator==(const ProjectRelationshipSummaryDTO &, const ProjectRelationshipSummaryDTO &) = default;
};

// The idea a task came from. Identified by `id`.
struct TaskRelationshipSummaryDTO {
    QString id;
    QString title;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskRelationshipSummaryDTO::id),
            json::required("title", &TaskRelationshipSummaryDTO::title),
        };
    }

    friend bool operator==(const TaskRelationshipSummaryDTO &, const TaskRelationshipSummaryDTO &) = default;
};

// Who carries a task out. No identity of its own.
struct TaskExecutorDTO {
    ExecutorType type = ExecutorType::unassigned;
    std::optional<QString> userId;
    std::optional<QString> displayName;
    std::optional<QString> email;
    std::optional<QString> avatarUrl;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("type", &TaskExecutorDTO::type),
            json::optional("userId", &TaskExecutorDTO::userId),
            json::optional("displayName", &TaskExecutorDTO::displayName),
            json::optional("email", &TaskExecutorDTO::email),
            json::optional("avatarUrl", &TaskExecutorDTO::avatarUrl),
        };
    }

    friend bool operator==(const TaskExecutorDTO &, const TaskExecutorDTO &) = default;
};

// The `task` object of the reply to an assignment change.
struct TaskAssignmentDTO {
    QString id;
    TaskStatus status = TaskStatus::todo;
    QString updatedAt;
    TaskExecutorDTO executor;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskAssignmentDTO::id),
            json::required("status", &TaskAssignmentDTO::status),
            json::required("updatedAt", &TaskAssignmentDTO::updatedAt),
            json::required("executor", &TaskAssignmentDTO::executor),
        };
    }

    friend bool operator==(const TaskAssignmentDTO &, const TaskAssignmentDTO &) = default;
};

// The `task` object of the reply to a status change.
struct TaskStatusUpdateDTO {
    QString id;
    TaskStatus status = TaskStatus::todo;
    QString updatedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskStatusUpdateDTO::id),
            json::required("status", &TaskStatusUpdateDTO::status),
            json::required("updatedAt", &TaskStatusUpdateDTO::updatedAt),
        };
    }

    friend bool operator==(const TaskStatusUpdateDTO &, const TaskStatusUpdateDTO &) = default;
};

// The `task` object of the reply to an inline edit.
struct TaskInlineEditDTO {
    QString id;
    QString title;
    std::optional<QString> description;
    std::optional<QString> goalId;
    std::optional<ProjectRelationshipSummaryDTO> goal;
    QString updatedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskInlineEditDTO::id),
            json::required("title", &TaskInlineEditDTO::title),
            json::optional("description", &TaskInlineEditDTO::description),
            json::optional("goalId", &TaskInlineEditDTO::goalId),
            json::optional("goal", &TaskInlineEditDTO::goal),
            json::required("updatedAt", &TaskInlineEditDTO::updatedAt),
        };
    }

    friend bool operator==(const TaskInlineEditDTO &, const TaskInlineEditDTO &) = default;
};

// The summary of one task as the service lists it; one row of the task list.
// Identified by `id`: a newer copy of the same task is the same row but not
// an equal record. Timestamps stay the service's ISO 8601 text.
struct TaskDTO {
    QString id;
    std::optional<qint64> taskNumber;
    std::optional<QString> identifier;
    QString title;
    std::optional<QString> description;
    std::optional<QString> originalRequest;
    TaskStatus status = TaskStatus::todo;
    std::optional<QString> goalId;
    std::optional<ProjectRelationshipSummaryDTO> goal;
    std::optional<QString> ideaId;
    std::optional<TaskRelationshipSummaryDTO> idea;
    TaskExecutorDTO executor;
    std::optional<RepositorySummaryDTO> repository;
    bool attentionRequired = false;
    std::optional<QString> attentionReason;
    QString validationStatus; // free text
    QString priority;         // free text
    std::optional<QString> archivedAt;
    QString createdAt;
    QString updatedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskDTO::id),
            json::optional("taskNumber", &TaskDTO::taskNumber),
            json::optional("identifier", &TaskDTO::identifier),
            json::required("title", &TaskDTO::title),
            json::optional("description", &TaskDTO::description),
            json::optional("originalRequest", &TaskDTO::originalRequest),
            json::required("status", &TaskDTO::status),
            json::optional("goalId", &TaskDTO::goalId),
            json::optional("goal", &TaskDTO::goal),
            json::optional("ideaId", &TaskDTO::ideaId),
            json::optional("idea", &TaskDTO::idea),
            json::required("executor", &TaskDTO::executor),
            json::optional("repository", &TaskDTO::repository),
            json::required("attentionRequired", &TaskDTO::attentionRequired),
            json::optional("attentionReason", &TaskDTO::attentionReason),
            json::required("validationStatus", &TaskDTO::validationStatus),
            json::required("priority", &TaskDTO::priority),
            json::optional("archivedAt", &TaskDTO::archivedAt),
            json::required("createdAt", &TaskDTO::createdAt),
            json::required("updatedAt", &TaskDTO::updatedAt),
        };
    }

    friend bool operator==(const TaskDTO &, const TaskDTO &) = default;

    // Copies that keep a row current without loading the list again. None
    // of them looks at the reply's `id`: the caller picks the row.

    // The optimistic copy shown while an inline edit is on its way; keeps
    // `updatedAt`. For `goalId` the project is taken from `goal`, not from
    // `value`.
    TaskDTO applyingInlineEditValue(TaskInlineEditField field, const std::optional<QString> &value,
                                    const std::optional<ProjectRelationshipSummaryDTO> &goal) const;
    // The copy once the service has confirmed the edit of `field`.
    TaskDTO applyingInlineEdit(const TaskInlineEditDTO &reply, TaskInlineEditField field) const;
    TaskDTO applyingStatusUpdate(const TaskStatusUpdateDTO &update) const;
    TaskDTO applyingAssignment(const TaskAssignmentDTO &assignment) const;
    // The row refreshed from a freshly loaded detail of the same task.
    TaskDTO merging(const TaskDetailDTO &detail) const;
};

} // namespace corvane
