#pragma once

#include "features/tasks/TaskServiceEnumerations.h"
#include "records/RecordCodec.h"
#include "records/TaskEnumerations.h"

#include <QString>

#include <optional>

namespace corvane {

// The bodies of the changes to an existing task. The record that confirms an
// inline edit, TaskInlineEditDTO, lives with the task records.

struct TaskFeedbackRequest {
    QString instructions;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("instructions", &TaskFeedbackRequest::instructions)};
    }

    friend bool operator==(const TaskFeedbackRequest &, const TaskFeedbackRequest &) = default;
};

struct TaskDetailsUpdateRequest {
    QString title;
    QString description; // written also when empty

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("title", &TaskDetailsUpdateRequest::title),
            json::required("description", &TaskDetailsUpdateRequest::description),
        };
    }

    friend bool operator==(const TaskDetailsUpdateRequest &, const TaskDetailsUpdateRequest &) = default;
};

struct TaskInlineEditRequest {
    TaskInlineEditField field = TaskInlineEditField::title;
    // Absent empties the field; for `goalId` it takes the task out of its
    // project. An empty text is a value and is sent.
    std::optional<QString> value;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("field", &TaskInlineEditRequest::field),
            json::optional("value", &TaskInlineEditRequest::value),
        };
    }

    friend bool operator==(const TaskInlineEditRequest &, const TaskInlineEditRequest &) = default;
};

struct TaskAssignmentRequest {
    ExecutorType executorType = ExecutorType::unassigned;
    std::optional<QString> executorUserId;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("executorType", &TaskAssignmentRequest::executorType),
            json::optional("executorUserId", &TaskAssignmentRequest::executorUserId),
        };
    }

    friend bool operator==(const TaskAssignmentRequest &, const TaskAssignmentRequest &) = default;
};

struct TaskStatusUpdateRequest {
    TaskStatus status = TaskStatus::todo;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("status", &TaskStatusUpdateRequest::status)};
    }

    friend bool operator==(const TaskStatusUpdateRequest &, const TaskStatusUpdateRequest &) = default;
};

struct TaskHandoffRequest {
    TaskHandoffAction action = TaskHandoffAction::takeOver;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("action", &TaskHandoffRequest::action)};
    }

    friend bool operator==(const TaskHandoffRequest &, const TaskHandoffRequest &) = default;
};

} // namespace corvane
