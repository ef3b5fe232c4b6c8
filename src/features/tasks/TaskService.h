#pragma once

#include "features/tasks/TaskActionResponse.h"
#include "features/tasks/TaskCreateRequest.h"
#include "features/tasks/TaskServiceEnumerations.h"
#include "features/tasks/TaskVerificationRecords.h"
#include "records/TaskDTO.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskEnumerations.h"
#include "records/TaskLiveStateDTO.h"
#include "records/TaskPreviewDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace corvane {

class APIClient;
class TaskListRequestDeduplicator;

// The client of the service's task endpoints: each operation is one request
// through the REST client, with its fixed caller label ("TasksViewModel.…"),
// and hands back the decoded reply. It holds no task data; identical list
// requests that overlap in time share one request, and a listed task whose
// text did not change since a recent list reply is not decoded again.
//
// Task ids enter paths as one encoded segment; an empty id, "." or ".."
// fails with APIError::invalidURL before anything is sent. Errors of the
// client reach the caller unchanged. A reply whose "ok" is false fails with
// TaskServiceError, the task envelopes of creation and the edits included.
// Only the list, detail and live reads carry a poll tick id. Lives on the
// thread of its client.
//
// Holds the client by reference, and so does a list request still on its
// way after the service is gone: the application model (AppModel) owns the
// client and this service and outlives both.
class TaskService final {
public:
    explicit TaskService(APIClient &apiClient);
    ~TaskService();
    TaskService(const TaskService &) = delete;
    TaskService &operator=(const TaskService &) = delete;

    // "/api/v1/tasks", then "?repositoryId=…&archived=true&filter=…" with
    // only the items that narrow the list, each value encoded so that it
    // cannot add items. Throws APIError::invalidURL when a value cannot be
    // written, rather than leaving a filter out.
    static QString listPath(const std::optional<QString> &repositoryId, bool archived, TaskOwnershipFilter filter);

    // The tasks of that repository (exact id), in their order; all of them
    // when the id is absent or empty.
    static QList<TaskDTO> filterTasksByRepository(QList<TaskDTO> tasks, const std::optional<QString> &repositoryId);

    // "/api/v1/tasks/<encoded id>".
    static QString taskPath(const QString &taskId);
    // "/api/v1/tasks/<encoded id>/<action>".
    static QString taskActionPath(const QString &taskId, const QString &action);

    // Reads.
    QCoro::Task<QList<TaskDTO>> listTasks(std::optional<QString> repositoryId, bool archived,
                                          TaskOwnershipFilter filter, std::optional<QString> pollTickId = std::nullopt);
    QCoro::Task<TaskDetailDTO> loadTask(QString taskId, std::optional<QString> pollTickId = std::nullopt);
    QCoro::Task<std::optional<TaskPreviewDTO>> loadTaskPreview(QString taskId);
    QCoro::Task<TaskLiveStateDTO> loadLiveState(QString taskId, std::optional<QString> pollTickId = std::nullopt);

    // A JSON body, or a multipart form when files are attached or the work
    // mode is not standard. The additional repository ids are sent
    // normalized (TaskCreateRequest::normalized).
    QCoro::Task<TaskDTO> createTask(TaskCreateRequest request, QList<TaskAttachmentUpload> attachments = {});

    // Lifecycle actions.
    QCoro::Task<TaskActionResponse> retryTask(QString taskId);
    QCoro::Task<TaskActionResponse> handoffTask(QString taskId, TaskHandoffAction action);
    QCoro::Task<TaskActionResponse> mergeTask(QString taskId);
    QCoro::Task<TaskActionResponse> stopTask(QString taskId);
    QCoro::Task<TaskActionResponse> resumeTask(QString taskId);
    QCoro::Task<TaskActionResponse> archiveTask(QString taskId);
    QCoro::Task<TaskActionResponse> restoreTask(QString taskId);
    QCoro::Task<TaskActionResponse> completeTask(QString taskId);
    QCoro::Task<TaskActionResponse> revertTask(QString taskId);
    QCoro::Task<TaskActionResponse> deleteTask(QString taskId);

    // Edits.
    QCoro::Task<TaskActionResponse> sendFeedback(QString taskId, QString instructions);
    QCoro::Task<TaskActionResponse> updateTaskDetails(QString taskId, QString title, QString description);
    QCoro::Task<TaskInlineEditDTO> updateInlineField(QString taskId, TaskInlineEditField field,
                                                     std::optional<QString> value);
    QCoro::Task<TaskAssignmentDTO> assignTask(QString taskId, ExecutorType executorType,
                                              std::optional<QString> executorUserId);
    QCoro::Task<TaskStatusUpdateDTO> updateStatus(QString taskId, TaskStatus status);

    // Pull requests.
    QCoro::Task<QList<TaskPullRequestSummary>> listPullRequests(QString taskId);
    QCoro::Task<void> linkPullRequest(QString taskId, QString repositoryConnectionId, qint64 number);
    QCoro::Task<void> createPullRequest(QString taskId);
    QCoro::Task<void> unlinkPullRequest(QString taskId);

    // Reports of what happened to a task on this computer.
    QCoro::Task<void> recordAppliedChanges(QString taskId, QString sourceSha, QStringList commits,
                                           QString destinationBranch);
    QCoro::Task<NativeVerificationResponse> recordPreviewVerification(QString taskId, QString headSha, QString status,
                                                                      std::optional<QString> summary,
                                                                      QString platform);
    QCoro::Task<NativeVerificationResponse> recordNativeValidation(QString taskId, QString headSha, QString status,
                                                                   std::optional<QString> summary);

private:
    // The text fields of the creation form, in no particular order.
    static QMap<QString, QString> creationFormFields(const TaskCreateRequest &request);

    QCoro::Task<TaskActionResponse> postAction(QString taskId, QString action, QString caller);
    QCoro::Task<NativeVerificationResponse> postVerification(QString taskId, NativeVerificationRequest body,
                                                             QString caller);

    APIClient &m_apiClient;
    std::shared_ptr<TaskListRequestDeduplicator> m_listRequestDeduplicator;
};

} // namespace corvane
