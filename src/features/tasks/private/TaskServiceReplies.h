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

// The envelopes of creation and of the edits that hand back their task. As
// in the action replies, "ok": false says the service did not carry the
// change out, whatever else the reply holds, and the task service fails it
// with the reply's "message"; without "ok" (or with null) the task must be
// there, as before.
template <typename Envelope>
Envelope decodeTaskEnvelope(const json::ObjectReader &object)
{
    Envelope envelope{};
    envelope.ok = object.optional<bool>("ok");
    if (envelope.ok == false) {
        envelope.message = object.optional<QString>("message");
        return envelope;
    }
    envelope.task = object.required<decltype(Envelope::task)>("task");
    return envelope;
}

template <typename Envelope>
constexpr auto taskEnvelopeFields()
{
    return std::tuple{json::optional("ok", &Envelope::ok), json::optional("message", &Envelope::message),
                      json::required("task", &Envelope::task)};
}

struct TaskCreateResponse {
    std::optional<bool> ok;
    std::optional<QString> message;
    TaskDTO task; // not read when "ok" is false

    static constexpr auto jsonFields() { return taskEnvelopeFields<TaskCreateResponse>(); }
    static TaskCreateResponse decodeJSON(const json::ObjectReader &object)
    {
        return decodeTaskEnvelope<TaskCreateResponse>(object);
    }
};

struct TaskInlineEditResponse {
    std::optional<bool> ok;
    std::optional<QString> message;
    TaskInlineEditDTO task; // not read when "ok" is false

    static constexpr auto jsonFields() { return taskEnvelopeFields<TaskInlineEditResponse>(); }
    static TaskInlineEditResponse decodeJSON(const json::ObjectReader &object)
    {
        return decodeTaskEnvelope<TaskInlineEditResponse>(object);
    }
};

struct TaskAssignmentResponse {
    std::optional<bool> ok;
    std::optional<QString> message;
    TaskAssignmentDTO task; // not read when "ok" is false

    static constexpr auto jsonFields() { return taskEnvelopeFields<TaskAssignmentResponse>(); }
    static TaskAssignmentResponse decodeJSON(const json::ObjectReader &object)
    {
        return decodeTaskEnvelope<TaskAssignmentResponse>(object);
    }
};

struct TaskStatusUpdateResponse {
    std::optional<bool> ok;
    std::optional<QString> message;
    TaskStatusUpdateDTO task; // not read when "ok" is false

    static constexpr auto jsonFields() { return taskEnvelopeFields<TaskStatusUpdateResponse>(); }
    static TaskStatusUpdateResponse decodeJSON(const json::ObjectReader &object)
    {
        return decodeTaskEnvelope<TaskStatusUpdateResponse>(object);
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
