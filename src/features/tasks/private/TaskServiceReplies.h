#pragma once

// The records that never leave the task service: the reply envelopes it
// unwraps, the bodies it builds itself and the replies it only checks.

#include "features/tasks/TaskCreateRequest.h"
#include "features/tasks/TaskVerificationRecords.h"
#include "records/RecordCodec.h"
#include "records/TaskDTO.h"
#include "records/TaskPreviewDTO.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

struct TaskListResponse {
    QList<TaskDTO> tasks; // an empty list must come as []

    static constexpr auto jsonFields() { return std::tuple{json::required("tasks", &TaskListResponse::tasks)}; }
};

struct TaskCreateResponse {
    TaskDTO task;

    static constexpr auto jsonFields() { return std::tuple{json::required("task", &TaskCreateResponse::task)}; }
};

struct TaskInlineEditResponse {
    TaskInlineEditDTO task;

    static constexpr auto jsonFields() { return std::tuple{json::required("task", &TaskInlineEditResponse::task)}; }
};

struct TaskAssignmentResponse {
    TaskAssignmentDTO task;

    static constexpr auto jsonFields() { return std::tuple{json::required("task", &TaskAssignmentResponse::task)}; }
};

struct TaskStatusUpdateResponse {
    TaskStatusUpdateDTO task;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("task", &TaskStatusUpdateResponse::task)};
    }
};

// A missing or null "preview" is no preview, not a failure.
struct TaskPreviewDetailResponse {
    std::optional<TaskPreviewDTO> preview;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::optional("preview", &TaskPreviewDetailResponse::preview)};
    }

    friend bool operator==(const TaskPreviewDetailResponse &, const TaskPreviewDetailResponse &) = default;
};

// The "metadata" object of a new task, and the text of the form field of
// that name.
struct TaskMetadataEnvelope {
    TaskSourceContext source;

    static constexpr auto jsonFields() { return std::tuple{json::required("source", &TaskMetadataEnvelope::source)}; }
};

struct TaskPullRequestListResponse {
    QList<TaskPullRequestSummary> pullRequests;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("pullRequests", &TaskPullRequestListResponse::pullRequests)};
    }
};

struct TaskPullRequestLinkRequest {
    QString repositoryConnectionId;
    qint64 number = 0; // a JSON number, never text

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryConnectionId", &TaskPullRequestLinkRequest::repositoryConnectionId),
            json::required("number", &TaskPullRequestLinkRequest::number),
        };
    }
};

struct TaskPullRequestCreateRequest {
    QString action; // "create"

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("action", &TaskPullRequestCreateRequest::action)};
    }
};

// The reply of link, create and unlink: an object whose "ok" may be
// missing or null.
struct TaskPullRequestMutationResponse {
    std::optional<bool> ok;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::optional("ok", &TaskPullRequestMutationResponse::ok)};
    }
};

// The reply of the applied-changes record: any JSON text. Only an "ok" that
// is a Boolean at the top of an object is read, so that a refusal is seen.
struct TaskApplyChangesResponse {
    std::optional<bool> ok;
};

template <>
struct JSONCodec<TaskApplyChangesResponse> {
    static TaskApplyChangesResponse decode(QByteArrayView data);
};

} // namespace corvane
