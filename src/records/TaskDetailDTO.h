#pragma once

#include "records/LocalExecutionProviderKind.h"
#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"
#include "records/TaskChecksAndActivity.h"
#include "records/TaskDTO.h"
#include "records/TaskDetailRepositoryRecords.h"
#include "records/TaskEnumerations.h"
#include "records/TaskPreviewDTO.h"
#include "records/TaskRepositoryReviewOption.h"
#include "records/TaskRevertSourceDTO.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// The review options of one task detail record, worked out on first use and
// kept for the record and its copies, so a pane that asks several times per
// refresh cuts a large branch patch once. A copy whose fields have changed
// since works them out again: the memo holds the inputs it was made from and
// compares them first, which costs little while they are shared. Safe to use
// from copies on several threads. Any two memos are equal, so records still
// compare by their fields alone.
class TaskRepositoryReviewOptionsMemo final {
public:
    TaskRepositoryReviewOptionsMemo();

    friend bool operator==(const TaskRepositoryReviewOptionsMemo &, const TaskRepositoryReviewOptionsMemo &)
    {
        return true;
    }

private:
    friend struct TaskDetailDTO;
    struct State;
    std::shared_ptr<State> m_state;
};

// The service's full record of one task: the body of the reply to the
// request for a single task. Identified by `id`. It does not carry the list
// row's goalId, ideaId, attention, validation, priority or archive fields.
struct TaskDetailDTO {
    QString id;
    std::optional<qint64> taskNumber;
    std::optional<QString> identifier;
    QString title;
    std::optional<QString> description;
    std::optional<QString> originalRequest;
    TaskStatus status = TaskStatus::todo;
    std::optional<QString> executionOwner; // "cloud" or "local", as free text
    std::optional<LocalExecutionProviderKind> executionProvider;
    std::optional<QString> codexThreadId;
    std::optional<QString> phase; // free text
    std::optional<ProjectRelationshipSummaryDTO> goal;
    std::optional<TaskRelationshipSummaryDTO> idea;
    std::optional<TaskRevertSourceDTO> revertSource;
    std::optional<RepositorySummaryDTO> repository;
    std::optional<QList<TaskDetailRepositoryDTO>> repositories;
    TaskExecutorDTO executor;
    TaskDetailProgressDTO progress;
    std::optional<QString> whatChanged;
    std::optional<TaskDetailPullRequestDTO> pullRequest;
    std::optional<TaskNeedsUserDTO> needsUser;
    QList<TaskDetailCheckDTO> checks;
    QList<TaskActivityDTO> activity;
    std::optional<TaskPreviewDTO> preview;
    QString createdAt;
    QString updatedAt;
    TaskRepositoryReviewOptionsMemo reviewOptionsMemo; // never travels

    static constexpr auto jsonOmittedMembers() { return std::tuple{&TaskDetailDTO::reviewOptionsMemo}; }
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskDetailDTO::id),
            json::optional("taskNumber", &TaskDetailDTO::taskNumber),
            json::optional("identifier", &TaskDetailDTO::identifier),
            json::required("title", &TaskDetailDTO::title),
            json::optional("description", &TaskDetailDTO::description),
            json::optional("originalRequest", &TaskDetailDTO::originalRequest),
            json::required("status", &TaskDetailDTO::status),
            json::optional("executionOwner", &TaskDetailDTO::executionOwner),
            json::optional("executionProvider", &TaskDetailDTO::executionProvider),
            json::optional("codexThreadId", &TaskDetailDTO::codexThreadId),
            json::optional("phase", &TaskDetailDTO::phase),
            json::optional("goal", &TaskDetailDTO::goal),
            json::optional("idea", &TaskDetailDTO::idea),
            json::optional("revertSource", &TaskDetailDTO::revertSource),
            json::optional("repository", &TaskDetailDTO::repository),
            json::optional("repositories", &TaskDetailDTO::repositories),
            json::required("executor", &TaskDetailDTO::executor),
            json::required("progress", &TaskDetailDTO::progress),
            json::optional("whatChanged", &TaskDetailDTO::whatChanged),
            json::optional("pullRequest", &TaskDetailDTO::pullRequest),
            json::optional("needsUser", &TaskDetailDTO::needsUser),
            json::required("checks", &TaskDetailDTO::checks),
            json::required("activity", &TaskDetailDTO::activity),
            json::optional("preview", &TaskDetailDTO::preview),
            json::required("createdAt", &TaskDetailDTO::createdAt),
            json::required("updatedAt", &TaskDetailDTO::updatedAt),
        };
    }

    friend bool operator==(const TaskDetailDTO &, const TaskDetailDTO &) = default;

    // True only for the exact text "local"; absent or any other text is not
    // local.
    bool isLocal() const;

    // The entry pushed as a task branch without a pull request, a primary
    // one first; none when there is no such entry.
    std::optional<TaskDetailRepositoryDTO> branchOnlyRepository() const;

    // The entries that take part in a review (with a pull request or a
    // finalization), primary ones first, service order kept otherwise.
    QList<TaskDetailRepositoryDTO> reviewRepositories() const;
    // One option per reviewable entry, in the order of reviewRepositories();
    // worked out once per record (TaskRepositoryReviewOptionsMemo).
    QList<TaskRepositoryReviewOption> repositoryReviewOptions() const;

    // Copies that keep the shown detail current. `id` and `createdAt` never
    // change, and none of them looks at the reply's `id`.

    // The optimistic copy before the service answers; keeps `updatedAt`.
    // For `goalId` only `goal` is used: the detail holds its project as a
    // summary.
    TaskDetailDTO applyingInlineEditValue(TaskInlineEditField field, const std::optional<QString> &value,
                                          const std::optional<ProjectRelationshipSummaryDTO> &goal) const;
    // The copy once the service has confirmed the edit; `updatedAt` from the
    // reply, the other editable fields kept.
    TaskDetailDTO applyingInlineEdit(const TaskInlineEditDTO &reply, TaskInlineEditField field) const;
    TaskDetailDTO applyingStatusUpdate(const TaskStatusUpdateDTO &update) const;
    // The executor is replaced as a whole, absent fields included.
    TaskDetailDTO applyingAssignment(const TaskAssignmentDTO &assignment) const;
    // The preview loaded on its own, put in place of the detail's.
    TaskDetailDTO replacingPreview(const std::optional<TaskPreviewDTO> &loadedPreview) const;
};

} // namespace corvane
