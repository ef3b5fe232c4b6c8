/*
 * Reads a task creation request from JSON, tidies its additional repository ids and writes it back
 * as JSON. Decoding fills absent optional settings with defaults and leaves the ids untouched.
 * Encoding does not tidy them either, so a caller that wants the tidied form has to call
 * normalized() first. When writing, the request is wrapped in a body type that adds the metadata
 * copy of the source.
 */
#include "TaskCreateRequest.h"

#include "private/TaskServiceReplies.h"

#include <algorithm>
#include <tuple>

namespace corvane {

namespace {

// The wire form of a request: its own fields, then the source again inside
// the metadata envelope.
struct TaskCreateRequestBody : TaskCreateRequest {
    std::optional<TaskMetadataEnvelope> metadata;

    // Hides the base function of the same name, so the base fields must be joined in explicitly:
    // its 16 first, then metadata as the 17th. Fields added to the request are picked up from
    // there.
    static constexpr auto jsonFields()
    {
        return std::tuple_cat(TaskCreateRequest::jsonFields(),
                              std::tuple{json::optional("metadata", &TaskCreateRequestBody::metadata)});
    }
};

} // namespace

TaskCreateRequest TaskCreateRequest::decodeJSON(const json::ObjectReader &object)
{
    // The fallbacks repeat the member defaults of the struct, so change both together or a decoded
    // request will differ from one built in code. The metadata copy is not read; the source comes
    // from its own key. Designated initialisers must stay in declaration order.
    return TaskCreateRequest{
        .title = object.required<QString>("title"),
        .description = object.required<QString>("description"),
        .repositoryConnectionId = object.required<QString>("repositoryConnectionId"),
        .additionalRepositoryConnectionIds =
            object.optional<QStringList>("additionalRepositoryConnectionIds").value_or(QStringList()),
        .executorType = object.required<ExecutorType>("executorType"),
        .executorUserId = object.optional<QString>("executorUserId"),
        .goalId = object.optional<QString>("goalId"),
        .ideaId = object.optional<QString>("ideaId"),
        .executionMode = object.optional<TaskExecutionMode>("executionMode").value_or(TaskExecutionMode::standard),
        .executionOwner = object.optional<TaskExecutionOwner>("executionOwner").value_or(TaskExecutionOwner::cloud),
        .executionTargetKind = object.optional<QString>("executionTargetKind").value_or(QStringLiteral("cloud")),
        .executionTargetId = object.optional<QString>("executionTargetId"),
        .completionBehavior =
            object.optional<TaskCompletionBehavior>("completionBehavior").value_or(TaskCompletionBehavior::review),
        .modelProvider = object.optional<TaskAIProvider>("modelProvider").value_or(TaskAIProvider::corvane),
        .model = object.optional<QString>("model"),
        .source = object.optional<TaskSourceContext>("source"),
    };
}

QStringList TaskCreateRequest::normalizedAdditionalIds(const QString &primaryId, QStringList additionalIds)
{
    additionalIds.removeAll(primaryId);
    // std::unique only drops equal neighbours, so the sort has to come first. With primary "b",
    // the ids c, b, a, c become c, a, c, then a, c, c, and finally a, c.
    std::sort(additionalIds.begin(), additionalIds.end());
    additionalIds.erase(std::unique(additionalIds.begin(), additionalIds.end()), additionalIds.end());
    return additionalIds;
}

TaskCreateRequest TaskCreateRequest::normalized() const
{
    // Works on a copy, so the request it is called on keeps its ids as they were.
    TaskCreateRequest copy = *this;
    copy.additionalRepositoryConnectionIds =
        normalizedAdditionalIds(repositoryConnectionId, additionalRepositoryConnectionIds);
    return copy;
}

TaskCreateRequest JSONCodec<TaskCreateRequest>::decode(QByteArrayView data)
{
    return json::decode<TaskCreateRequest>(data);
}

QByteArray JSONCodec<TaskCreateRequest>::encode(const TaskCreateRequest &value)
{
    // Copies the request into the base part and leaves metadata empty, which it stays when there
    // is no source.
    TaskCreateRequestBody body{value};
    if (value.source)
        body.metadata = TaskMetadataEnvelope{.source = *value.source};
    return json::encode(body);
}

} // namespace corvane
