#pragma once

#include "records/RecordCodec.h"
#include "records/TaskEnumerations.h"
#include "records/TaskSourceContext.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Everything the user chose for a new task. Its JSON form also carries the
// source a second time, under "metadata" as {"source": ...}, where the
// service reads it.
struct TaskCreateRequest {
    QString title;
    QString description;
    QString repositoryConnectionId;
    QStringList additionalRepositoryConnectionIds;
    ExecutorType executorType = ExecutorType::unassigned;
    std::optional<QString> executorUserId;
    std::optional<QString> goalId;
    std::optional<QString> ideaId;
    TaskExecutionMode executionMode = TaskExecutionMode::standard;
    TaskExecutionOwner executionOwner = TaskExecutionOwner::cloud;
    QString executionTargetKind = QStringLiteral("cloud"); // or "personal_runner" with executionTargetId
    std::optional<QString> executionTargetId;
    TaskCompletionBehavior completionBehavior = TaskCompletionBehavior::review;
    TaskAIProvider modelProvider = TaskAIProvider::corvane;
    std::optional<QString> model;
    std::optional<TaskSourceContext> source;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("title", &TaskCreateRequest::title),
            json::required("description", &TaskCreateRequest::description),
            json::required("repositoryConnectionId", &TaskCreateRequest::repositoryConnectionId),
            json::required("additionalRepositoryConnectionIds", &TaskCreateRequest::additionalRepositoryConnectionIds),
            json::required("executorType", &TaskCreateRequest::executorType),
            json::optional("executorUserId", &TaskCreateRequest::executorUserId),
            json::optional("goalId", &TaskCreateRequest::goalId),
            json::optional("ideaId", &TaskCreateRequest::ideaId),
            json::required("executionMode", &TaskCreateRequest::executionMode),
            json::required("executionOwner", &TaskCreateRequest::executionOwner),
            json::required("executionTargetKind", &TaskCreateRequest::executionTargetKind),
            json::optional("executionTargetId", &TaskCreateRequest::executionTargetId),
            json::required("completionBehavior", &TaskCreateRequest::completionBehavior),
            json::required("modelProvider", &TaskCreateRequest::modelProvider),
            json::optional("model", &TaskCreateRequest::model),
            json::optional("source", &TaskCreateRequest::source),
        };
    }

    // Missing or null keys after the first four read as their defaults; the
    // additional ids are kept as they came.
    static TaskCreateRequest decodeJSON(const json::ObjectReader &object);

    friend bool operator==(const TaskCreateRequest &, const TaskCreateRequest &) = default;

    // The copy that is sent: the additional ids without the primary one,
    // each once, in ascending order.
    TaskCreateRequest normalized() const;

    static QStringList normalizedAdditionalIds(const QString &primaryId, QStringList additionalIds);
};

template <>
struct JSONCodec<TaskCreateRequest> {
    static TaskCreateRequest decode(QByteArrayView data);
    static QByteArray encode(const TaskCreateRequest &value);
};

// An image attached to a new task, sent as one "attachments" file part.
struct TaskAttachmentUpload {
    QString filename;
    QString mimeType;
    QByteArray data;

    friend bool operator==(const TaskAttachmentUpload &, const TaskAttachmentUpload &) = default;
};

} // namespace corvane
