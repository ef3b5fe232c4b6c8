/*
 * Turns task operations into HTTP requests through APIClient. A method builds its path from the
 * task id, attaches its label from Caller, awaits the client and returns the decoded reply or the
 * part of it the caller needs. Writes pass the reply's "ok" through requireDone before anything is
 * returned; the GET reads skip that step and return what was decoded. Actions without a body
 * funnel through postAction and verification reports through postVerification. List reads go
 * through the deduplicator, the one piece of state besides the client reference, keyed by
 * workspace and path.
 */
#include "TaskService.h"

#include "TaskEditRequests.h"
#include "TaskServiceError.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "core/SessionProviding.h"
#include "private/TaskListDecoder.h"
#include "private/TaskListRequestDeduplicator.h"
#include "private/TaskServiceReplies.h"

#include <QUrl>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// Root of both the collection path and the per-task paths, so changing it moves the list, creation
// and the task actions together. updateTaskDetails spells out its own path and would not follow.
const QString tasksPath = u"/api/v1/tasks"_s;

namespace Caller {
// The client receives these labels with the request options. For writes the same constant is also
// handed to requireDone, so a method must use one label in both places or a refusal would be
// reported under a different name than the request.
const QString list = u"TasksViewModel.list"_s;
const QString detail = u"TasksViewModel.detail"_s;
const QString detailPreview = u"TasksViewModel.detailPreview"_s;
const QString live = u"TasksViewModel.live"_s;
const QString create = u"TasksViewModel.create"_s;
const QString retry = u"TasksViewModel.action.retry"_s;
const QString handoff = u"TasksViewModel.action.handoff"_s;
const QString merge = u"TasksViewModel.action.merge"_s;
const QString stop = u"TasksViewModel.action.stop"_s;
const QString resume = u"TasksViewModel.action.resume"_s;
const QString archive = u"TasksViewModel.action.archive"_s;
const QString restore = u"TasksViewModel.action.restore"_s;
const QString complete = u"TasksViewModel.action.complete"_s;
const QString revert = u"TasksViewModel.action.revert"_s;
// Called remove because delete is a reserved word in C++; the label text itself still ends in
// "delete".
const QString remove = u"TasksViewModel.action.delete"_s;
const QString feedback = u"TasksViewModel.action.feedback"_s;
const QString updateDetails = u"TasksViewModel.updateDetails"_s;
const QString updateInline = u"TasksViewModel.updateInline"_s;
const QString assign = u"TasksViewModel.assign"_s;
const QString updateStatus = u"TasksViewModel.updateStatus"_s;
const QString pullRequestList = u"TasksViewModel.pullRequest.list"_s;
const QString pullRequestLink = u"TasksViewModel.pullRequest.link"_s;
const QString pullRequestCreate = u"TasksViewModel.pullRequest.create"_s;
const QString pullRequestUnlink = u"TasksViewModel.pullRequest.unlink"_s;
const QString recordAppliedChanges = u"TasksViewModel.recordAppliedChanges"_s;
const QString nativeVerification = u"TasksViewModel.nativeVerification"_s;
const QString nativeValidation = u"TasksViewModel.nativeValidation"_s;
} // namespace Caller

// A query value that cannot end its item or start another: everything
// outside the unreserved characters is percent-encoded.
void requireDone(std::optional<bool> ok, const QString &caller, const std::optional<QString> &message = std::nullopt)
{
    // Comparing an optional with false is true just when it holds false. So true passes, a missing
    // "ok" (nullopt) passes too, and false throws with the caller label and the reply's message,
    // if there is one. Writing !ok instead would test for presence and refuse replies that leave
    // "ok" out.
    if (ok == false)
        throw TaskServiceError::refused(caller, message);
}

// Listing, linking, creating and unlinking share this one path. The HTTP method tells GET and
// DELETE apart from the two POSTs, and the POSTs differ in their body alone.
QString pullRequestPath(const QString &taskId)
{
    return TaskService::taskPath(taskId) + u"/pull-request"_s;
}

// Runs outside the sharer: its arguments are its own, and the workspace is
// the one the sharing key was made with.
QCoro::Task<QList<TaskDTO>> fetchTaskList(APIClient &client, QString path, std::optional<QString> workspaceId,
                                          std::optional<QString> pollTickId, std::optional<QString> repositoryId)
{
    // The moved values are not needed again in this coroutine. repositoryId is left out of the
    // options because it already sits in the path and is used once more after the await.
    GetOptions options{.workspaceId = std::move(workspaceId),
                       .pollTickId = std::move(pollTickId),
                       .caller = Caller::list};
    // Decoded reusing the records of the tasks that came back unchanged.
    TaskListReply reply = co_await client.get<TaskListReply>(std::move(path), std::move(options));
    // The path already asks for the repository, and the reply is narrowed again here. This happens
    // inside the shared operation, so callers that share a request receive the filtered list; that
    // works because the repository id is part of the path and therefore of the sharing key.
    co_return TaskService::filterTasksByRepository(std::move(reply.tasks), repositoryId);
}

} // namespace

// The deduplicator is held by shared_ptr so that a list coroutine can keep its own reference and
// finish with it even when this object is destroyed meanwhile.
TaskService::TaskService(APIClient &apiClient)
    : m_apiClient(apiClient), m_listRequestDeduplicator(std::make_shared<TaskListRequestDeduplicator>())
{
}

TaskService::~TaskService() = default;

QString TaskService::listPath(const std::optional<QString> &repositoryId, bool archived, TaskOwnershipFilter filter)
{
    // The items are added in a fixed order, so equal arguments give the same text. listTasks
    // relies on this, since the path is half of its sharing key. Repository "r1", archived,
    // assignedToMe gives "/api/v1/tasks?repositoryId=r1&archived=true&filter=assigned_to_me"; no
    // repository, not archived and `all` gives the bare "/api/v1/tasks".
    QStringList items;
    if (repositoryId && !repositoryId->isEmpty())
        items.append(u"repositoryId="_s + APIClient::queryValue(*repositoryId));
    if (archived)
        items.append(u"archived=true"_s);
    if (filter != TaskOwnershipFilter::all)
        items.append(u"filter="_s + APIClient::queryValue(wireValue(filter)));
    if (items.isEmpty())
        return tasksPath;
    return tasksPath + u'?' + items.join(u'&');
}

QList<TaskDTO> TaskService::filterTasksByRepository(QList<TaskDTO> tasks, const std::optional<QString> &repositoryId)
{
    // The same test as in listPath: an absent and an empty id both mean no narrowing. The two must
    // agree, or a list requested without a repository would be filtered down afterwards.
    if (!repositoryId || repositoryId->isEmpty())
        return tasks;
    // A task without a repository is dropped as well, and the check comes first so that the id is
    // not read from an absent repository. The list was taken by value, so the caller's own list
    // keeps its tasks.
    tasks.removeIf([&](const TaskDTO &task) { return !task.repository || task.repository->id != *repositoryId; });
    return tasks;
}

QString TaskService::taskPath(const QString &taskId)
{
    // pathSegment may throw for an unusable id. The operations call this inside a coroutine body,
    // so the error surfaces when the returned task is awaited, not at the call itself.
    return tasksPath + u'/' + APIClient::pathSegment(taskId);
}

QString TaskService::taskActionPath(const QString &taskId, const QString &action)
{
    // The id is encoded but the action is appended as it stands, so it has to be valid path text
    // already. The methods of this class pass fixed words such as "retry" or "inline-edit".
    return taskPath(taskId) + u'/' + action;
}

QCoro::Task<QList<TaskDTO>> TaskService::listTasks(std::optional<QString> repositoryId, bool archived,
                                                   TaskOwnershipFilter filter, std::optional<QString> pollTickId)
{
    // Both members are copied into locals before the first co_await. The service may be gone when
    // the coroutine resumes, so nothing after a suspension may go through `this`. The client has
    // to outlive the request.
    APIClient &client = m_apiClient;
    const std::shared_ptr<TaskListRequestDeduplicator> sharer = m_listRequestDeduplicator;
    const QString path = listPath(repositoryId, archived, filter);

    // The workspace is read now and sent as read, so that a list asked for
    // after a workspace switch never joins the old workspace's request.
    std::optional<QString> workspaceId;
    // Without a session provider the id stays nullopt. With a provider that reports no workspace
    // it becomes an empty string, so the request options still tell the two cases apart.
    if (SessionProviding *session = client.sessionProvider())
        workspaceId = (co_await session->workspaceId()).value_or(QString());

    // The poll tick id is not part of the key: two overlapping polls with different ticks but the
    // same workspace and path count as the same request, and one that joins does not send its own
    // tick.
    TaskListRequestDeduplicator::Key key{.workspaceId = workspaceId.value_or(QString()), .path = path};
    // Apart from the client, the lambda captures copies and passes them on by value. It is a plain
    // function that returns the coroutine, so the coroutine's frame owns its arguments and does
    // not depend on the lambda staying alive.
    TaskListRequestDeduplicator::Operation operation = [&client, path, workspaceId, pollTickId, repositoryId] {
        return fetchTaskList(client, path, workspaceId, pollTickId, repositoryId);
    };
    co_return co_await TaskListRequestDeduplicator::run(sharer, std::move(key), std::move(operation));
}

QCoro::Task<TaskDetailDTO> TaskService::loadTask(QString taskId, std::optional<QString> pollTickId)
{
    APIClient &client = m_apiClient;
    const QString path = taskPath(taskId);
    // Moving pollTickId is fine because it is a by-value parameter kept in the coroutine frame and
    // is not read again.
    GetOptions options{.pollTickId = std::move(pollTickId), .caller = Caller::detail};
    co_return co_await client.get<TaskDetailDTO>(path, std::move(options));
}

QCoro::Task<std::optional<TaskPreviewDTO>> TaskService::loadTaskPreview(QString taskId)
{
    APIClient &client = m_apiClient;
    const QString path = taskPath(taskId) + u"/preview"_s;
    GetOptions options{.caller = Caller::detailPreview};
    TaskPreviewDetailResponse reply = co_await client.get<TaskPreviewDetailResponse>(path, std::move(options));
    // A member of a local is not moved implicitly by co_return, unlike a whole local, so the
    // explicit std::move avoids a copy. The same applies wherever a method here returns reply.task
    // or reply.pullRequests.
    co_return std::move(reply.preview);
}

QCoro::Task<TaskLiveStateDTO> TaskService::loadLiveState(QString taskId, std::optional<QString> pollTickId)
{
    APIClient &client = m_apiClient;
    const QString path = taskPath(taskId) + u"/live"_s;
    GetOptions options{.pollTickId = std::move(pollTickId), .caller = Caller::live};
    co_return co_await client.get<TaskLiveStateDTO>(path, std::move(options));
}

QMap<QString, QString> TaskService::creationFormFields(const TaskCreateRequest &request)
{
    // Form fields carry text, so the list of additional repository ids is packed into a single
    // field as JSON, and enumerations use their wire texts. The ids are taken as they come;
    // createTask passes a request that is already normalized.
    QMap<QString, QString> fields{
        {u"title"_s, request.title},
        {u"description"_s, request.description},
        {u"repositoryConnectionId"_s, request.repositoryConnectionId},
        {u"additionalRepositoryConnectionIds"_s,
         QString::fromUtf8(json::encode(request.additionalRepositoryConnectionIds))},
        {u"executorType"_s, wireValue(request.executorType)},
        {u"executionMode"_s, wireValue(request.executionMode)},
        {u"executionOwner"_s, wireValue(request.executionOwner)},
        {u"executionTargetKind"_s, request.executionTargetKind},
        {u"completionBehavior"_s, wireValue(request.completionBehavior)},
        {u"modelProvider"_s, wireValue(request.modelProvider)},
        {u"metadata"_s, u"{}"_s},
    };
    // An empty text is a value and is sent empty.
    const auto addPresent = [&fields](const QString &name, const std::optional<QString> &value) {
        // An absent value adds no field at all, which keeps "not given" distinct from "given but
        // empty".
        if (value)
            fields.insert(name, *value);
    };
    addPresent(u"model"_s, request.model);
    addPresent(u"executorUserId"_s, request.executorUserId);
    addPresent(u"executionTargetId"_s, request.executionTargetId);
    // QMap::insert replaces the value of an existing key, so this overwrites the "{}" set above.
    // Without a source the form still carries an empty metadata object.
    if (request.source)
        fields.insert(u"metadata"_s, QString::fromUtf8(json::encode(TaskMetadataEnvelope{.source = *request.source})));
    addPresent(u"goalId"_s, request.goalId);
    addPresent(u"ideaId"_s, request.ideaId);
    return fields;
}

QCoro::Task<TaskDTO> TaskService::createTask(TaskCreateRequest request, QList<TaskAttachmentUpload> attachments)
{
    APIClient &client = m_apiClient;
    // Both branches send this normalized copy, so the JSON and the form variant carry the same
    // data. Being a local of the coroutine, it also stays alive while the request is awaited.
    const TaskCreateRequest sent = request.normalized();
    RequestOptions options{.caller = Caller::create};
    // Both conditions must hold for JSON. A request with no attachments but another execution mode
    // still goes out as a form, just with an empty file list. This branch returns, so the options
    // moved here are not used again below.
    if (attachments.isEmpty() && sent.executionMode == TaskExecutionMode::standard) {
        TaskCreateResponse reply = co_await client.postJSON<TaskCreateResponse>(tasksPath, sent, std::move(options));
        // Checked before the task is handed out, so a refused creation throws instead of returning
        // whatever task the reply holds.
        requireDone(reply.ok, Caller::create, reply.message);
        co_return std::move(reply.task);
    }

    QMap<QString, QString> fields = creationFormFields(sent);
    QList<APIClient::MultipartFile> files;
    files.reserve(attachments.size());
    // std::as_const keeps the loop from detaching the list, which would copy its elements if the
    // caller still shares it. The files all use the field name "attachments", so three files
    // become three parts of the same name.
    for (const TaskAttachmentUpload &attachment : std::as_const(attachments)) {
        files.append(APIClient::MultipartFile{.fieldName = u"attachments"_s,
                                              .filename = attachment.filename,
                                              .mimeType = attachment.mimeType,
                                              .data = attachment.data});
    }
    TaskCreateResponse reply = co_await client.uploadMultipart<TaskCreateResponse>(tasksPath, std::move(fields),
                                                                                  std::move(files), std::move(options));
    requireDone(reply.ok, Caller::create, reply.message);
    co_return std::move(reply.task);
}

QCoro::Task<TaskActionResponse> TaskService::postAction(QString taskId, QString action, QString caller)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, action);
    // The label is copied rather than moved, because requireDone needs it again after the reply.
    RequestOptions options{.caller = caller};
    TaskActionResponse reply = co_await client.post<TaskActionResponse>(path, std::move(options));
    requireDone(reply.ok, caller, reply.message);
    co_return reply;
}

QCoro::Task<TaskActionResponse> TaskService::retryTask(QString taskId)
{
    // This is an ordinary function, not a coroutine: it moves the id into the by-value parameter
    // of postAction, whose frame then owns it, and returns that task directly. The other one-line
    // actions work the same way.
    return postAction(std::move(taskId), u"retry"_s, Caller::retry);
}

QCoro::Task<TaskActionResponse> TaskService::handoffTask(QString taskId, TaskHandoffAction action)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, u"handoff"_s);
    // The direction travels in the body, so taking over and handing back post to the same path.
    // That body is why this action does not go through postAction.
    const TaskHandoffRequest body{.action = action};
    RequestOptions options{.caller = Caller::handoff};
    TaskActionResponse reply = co_await client.postJSON<TaskActionResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::handoff, reply.message);
    co_return reply;
}

QCoro::Task<TaskActionResponse> TaskService::mergeTask(QString taskId)
{
    return postAction(std::move(taskId), u"merge"_s, Caller::merge);
}

QCoro::Task<TaskActionResponse> TaskService::stopTask(QString taskId)
{
    return postAction(std::move(taskId), u"stop"_s, Caller::stop);
}

QCoro::Task<TaskActionResponse> TaskService::resumeTask(QString taskId)
{
    return postAction(std::move(taskId), u"resume"_s, Caller::resume);
}

QCoro::Task<TaskActionResponse> TaskService::archiveTask(QString taskId)
{
    return postAction(std::move(taskId), u"archive"_s, Caller::archive);
}

QCoro::Task<TaskActionResponse> TaskService::restoreTask(QString taskId)
{
    return postAction(std::move(taskId), u"restore"_s, Caller::restore);
}

QCoro::Task<TaskActionResponse> TaskService::completeTask(QString taskId)
{
    return postAction(std::move(taskId), u"complete"_s, Caller::complete);
}

QCoro::Task<TaskActionResponse> TaskService::revertTask(QString taskId)
{
    return postAction(std::move(taskId), u"revert"_s, Caller::revert);
}

QCoro::Task<TaskActionResponse> TaskService::deleteTask(QString taskId)
{
    APIClient &client = m_apiClient;
    // Deletion addresses the task itself with the DELETE method, with no action word after the id,
    // so it cannot use postAction either.
    const QString path = taskPath(taskId);
    RequestOptions options{.caller = Caller::remove};
    TaskActionResponse reply = co_await client.delete_<TaskActionResponse>(path, std::move(options));
    requireDone(reply.ok, Caller::remove, reply.message);
    co_return reply;
}

QCoro::Task<TaskActionResponse> TaskService::sendFeedback(QString taskId, QString instructions)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, u"feedback"_s);
    // The text is passed on as given; it is neither trimmed nor checked for being empty here.
    const TaskFeedbackRequest body{.instructions = std::move(instructions)};
    RequestOptions options{.caller = Caller::feedback};
    TaskActionResponse reply = co_await client.postJSON<TaskActionResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::feedback, reply.message);
    co_return reply;
}

QCoro::Task<TaskActionResponse> TaskService::updateTaskDetails(QString taskId, QString title, QString description)
{
    APIClient &client = m_apiClient;
    // The one task path outside "/api/v1/".
    const QString path = u"/api/tasks/"_s + APIClient::pathSegment(taskId);
    // Both fields are set in each request. To change just one of them, the caller has to pass the
    // current text of the other, because an empty string is put into the body as an empty text.
    // updateInlineField edits a single field.
    const TaskDetailsUpdateRequest body{.title = std::move(title), .description = std::move(description)};
    RequestOptions options{.caller = Caller::updateDetails};
    TaskActionResponse reply = co_await client.patchJSON<TaskActionResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::updateDetails, reply.message);
    co_return reply;
}

QCoro::Task<TaskInlineEditDTO> TaskService::updateInlineField(QString taskId, TaskInlineEditField field,
                                                              std::optional<QString> value)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, u"inline-edit"_s);
    // An absent value stays absent in the request record and is not turned into an empty string,
    // so the caller decides which of the two is meant.
    const TaskInlineEditRequest body{.field = field, .value = std::move(value)};
    RequestOptions options{.caller = Caller::updateInline};
    TaskInlineEditResponse reply = co_await client.patchJSON<TaskInlineEditResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::updateInline, reply.message);
    co_return std::move(reply.task);
}

QCoro::Task<TaskAssignmentDTO> TaskService::assignTask(QString taskId, ExecutorType executorType,
                                                       std::optional<QString> executorUserId)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, u"assignment"_s);
    // The executor type and the user id are forwarded together without checking that they fit each
    // other; the caller has to supply a matching pair.
    const TaskAssignmentRequest body{.executorType = executorType, .executorUserId = std::move(executorUserId)};
    RequestOptions options{.caller = Caller::assign};
    TaskAssignmentResponse reply = co_await client.postJSON<TaskAssignmentResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::assign, reply.message);
    co_return std::move(reply.task);
}

QCoro::Task<TaskStatusUpdateDTO> TaskService::updateStatus(QString taskId, TaskStatus status)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, u"status"_s);
    const TaskStatusUpdateRequest body{.status = status};
    RequestOptions options{.caller = Caller::updateStatus};
    // The result is the reply's status record, not a full TaskDTO, so a caller holding a task has
    // to carry the change over itself.
    TaskStatusUpdateResponse reply =
        co_await client.postJSON<TaskStatusUpdateResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::updateStatus, reply.message);
    co_return std::move(reply.task);
}

QCoro::Task<QList<TaskPullRequestSummary>> TaskService::listPullRequests(QString taskId)
{
    APIClient &client = m_apiClient;
    const QString path = pullRequestPath(taskId);
    GetOptions options{.caller = Caller::pullRequestList};
    TaskPullRequestListResponse reply = co_await client.get<TaskPullRequestListResponse>(path, std::move(options));
    co_return std::move(reply.pullRequests);
}

QCoro::Task<void> TaskService::linkPullRequest(QString taskId, QString repositoryConnectionId, qint64 number)
{
    APIClient &client = m_apiClient;
    const QString path = pullRequestPath(taskId);
    // The repository connection and the number identify an existing pull request.
    // createPullRequest posts to the same path, with an action in place of these two values.
    const TaskPullRequestLinkRequest body{.repositoryConnectionId = std::move(repositoryConnectionId),
                                          .number = number};
    RequestOptions options{.caller = Caller::pullRequestLink};
    const TaskPullRequestMutationResponse reply =
        co_await client.postJSON<TaskPullRequestMutationResponse>(path, body, std::move(options));
    // No message is passed on here, so a refusal carries the caller label and nullopt. The other
    // pull request writes, recordAppliedChanges and postVerification do the same.
    requireDone(reply.ok, Caller::pullRequestLink);
}

QCoro::Task<void> TaskService::createPullRequest(QString taskId)
{
    APIClient &client = m_apiClient;
    const QString path = pullRequestPath(taskId);
    // The fixed action word is what marks this POST as a creation rather than a link.
    const TaskPullRequestCreateRequest body{.action = u"create"_s};
    RequestOptions options{.caller = Caller::pullRequestCreate};
    const TaskPullRequestMutationResponse reply =
        co_await client.postJSON<TaskPullRequestMutationResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::pullRequestCreate);
}

QCoro::Task<void> TaskService::unlinkPullRequest(QString taskId)
{
    APIClient &client = m_apiClient;
    const QString path = pullRequestPath(taskId);
    RequestOptions options{.caller = Caller::pullRequestUnlink};
    const TaskPullRequestMutationResponse reply =
        co_await client.delete_<TaskPullRequestMutationResponse>(path, std::move(options));
    requireDone(reply.ok, Caller::pullRequestUnlink);
}

QCoro::Task<void> TaskService::recordAppliedChanges(QString taskId, QString sourceSha, QStringList commits,
                                                    QString destinationBranch)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, u"apply-changes"_s);
    // Sends a record of the changes and applies nothing itself. The commits keep the order in
    // which they were given, and an empty list is not rejected here.
    const TaskApplyChangesRequest body{.sourceSha = std::move(sourceSha),
                                       .commits = std::move(commits),
                                       .destinationBranch = std::move(destinationBranch)};
    RequestOptions options{.caller = Caller::recordAppliedChanges};
    const TaskApplyChangesResponse reply =
        co_await client.postJSON<TaskApplyChangesResponse>(path, body, std::move(options));
    requireDone(reply.ok, Caller::recordAppliedChanges);
}

QCoro::Task<NativeVerificationResponse> TaskService::recordPreviewVerification(QString taskId, QString headSha,
                                                                               QString status,
                                                                               std::optional<QString> summary,
                                                                               QString platform)
{
    // Preview and validation reports share one endpoint and are told apart by `kind`. The platform
    // is set for previews; recordNativeValidation leaves that member at its default.
    NativeVerificationRequest body{.headSha = std::move(headSha),
                                   .status = std::move(status),
                                   .summary = std::move(summary),
                                   .kind = u"preview"_s,
                                   .platform = std::move(platform)};
    return postVerification(std::move(taskId), std::move(body), Caller::nativeVerification);
}

QCoro::Task<NativeVerificationResponse> TaskService::recordNativeValidation(QString taskId, QString headSha,
                                                                            QString status,
                                                                            std::optional<QString> summary)
{
    NativeVerificationRequest body{.headSha = std::move(headSha),
                                   .status = std::move(status),
                                   .summary = std::move(summary),
                                   .kind = u"validation"_s};
    return postVerification(std::move(taskId), std::move(body), Caller::nativeValidation);
}

QCoro::Task<NativeVerificationResponse> TaskService::postVerification(QString taskId, NativeVerificationRequest body,
                                                                      QString caller)
{
    APIClient &client = m_apiClient;
    const QString path = taskActionPath(taskId, u"native-verification"_s);
    RequestOptions options{.caller = caller};
    // The body can be moved because it is not needed after the call, while the label was copied
    // into the options so that it is still intact for the check below.
    NativeVerificationResponse reply =
        co_await client.postJSON<NativeVerificationResponse>(path, std::move(body), std::move(options));
    requireDone(reply.ok, caller);
    co_return reply;
}

} // namespace corvane
