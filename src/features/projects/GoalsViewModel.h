#pragma once

#include "features/listdetail/ListDetailStore.h"
#include "features/projects/GoalRequests.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"
#include "records/GoalDTO.h"
#include "records/GoalDetailDTO.h"
#include "records/GoalInlineEditField.h"
#include "records/RepositorySummaryDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

namespace corvane {

class GoalService;

extern template class ListDetailStore<GoalDTO, GoalDetailDTO, GoalInlineEditField>;

// The list refresh records the model writes, and what it takes besides its
// service; tests keep the records and pass a clock and a sleep of their own.
using GoalsPerformanceLog = ListRefreshLog;
using GoalsViewModelEnvironment = ListDetailEnvironment;

// The state behind the Projects screen, the projects pickers of the Ideas
// screen and of the task detail pane: the projects of one repository filter
// (none: every repository), the selected project with its full detail, the
// load and error state of both, a short notice, and every change of a
// project: creation, status, one-field edits, deletion and a new idea.
// Loading, selection, the caches, the action guard and the notice are the
// list-and-detail store's (ListDetailStore.h); this model adds the project
// service, its sentences and its actions.
//
// Lives on the main thread; every operation resumes there. Nothing is
// polled. Replies are checked after their wait: a list reply against the
// load generation, the filter and the edit revision; a detail reply against
// the selection, the latest detail request and the revision. One-field edits
// are optimistic, one pending edit per field; a confirmation or a rollback
// changes only its own field, on the detail, the cache and the row as they
// are at that moment, so edits of two fields never undo each other. Work
// nobody awaits (the notice's dismissal, the reload after a creation) holds
// the model through a QPointer and ends quietly once it is gone.
//
// Load failures become sentences in errorMessage and detailErrorMessage and
// never throw. The actions throw APIError::configuration with a sentence to
// show (no selection, another action or an edit of the same field running,
// an empty name, an unknown status); service failures pass on unchanged,
// after the model rolled back what it had shown.
//
// Holds the service by reference: AppModel owns the service and this model,
// and destroys the model first.
class GoalsViewModel final : public QObject, public ListDetailPublishedState {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalsViewModel)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    // ---- sentences shown to the user, as they stand
    static inline const QString listLoadFailed = QStringLiteral("Projects could not be loaded. Try again.");
    static inline const QString detailLoadFailed = QStringLiteral("The Project could not be loaded. Try again.");
    static inline const QString anotherActionInProgress =
        QStringLiteral("Another Project action is already in progress.");
    static inline const QString selectProjectBeforeEditing = QStringLiteral("Select a Project before editing it.");
    static inline const QString emptyTitle = QStringLiteral("Project title cannot be empty.");
    static inline const QString invalidStatus = QStringLiteral("Project status is invalid.");
    static inline const QString createdNotice = QStringLiteral("Project created.");
    static inline const QString resumedNotice = QStringLiteral("Project resumed.");
    static inline const QString pausedNotice = QStringLiteral("Project paused.");
    static inline const QString completedNotice = QStringLiteral("Project completed.");
    static inline const QString ideaLinkedNotice = QStringLiteral("Idea linked to this Project.");

    // How long a notice stays.
    static constexpr std::chrono::seconds noticeLifetime = ListDetailStoreCore::noticeLifetime;

    explicit GoalsViewModel(GoalService &service, GoalsViewModelEnvironment environment = {},
                            QObject *parent = nullptr);
    ~GoalsViewModel() override;

    // ---- published state; changed() follows every change, the narrower
    // signals announce their own field first; the load flags and the
    // sentences are ListDetailPublishedState's
    const QList<GoalDTO> &goals() const { return m_store.list(); }
    const std::optional<QString> &selectedGoalID() const { return m_store.selectedID(); }
    const std::optional<GoalDetailDTO> &selectedGoalDetail() const { return m_store.selectedDetail(); }

    // ---- unpublished state, read by tests
    const ListLoadGate &listGate() const { return m_store.listGate(); }
    QList<GoalInlineEditField> pendingInlineEdits() const { return m_store.inlineEdits().pendingFields(); }
    std::optional<GoalDetailDTO> cachedDetail(const QString &goalId) const { return m_store.cachedDetail(goalId); }

    // ---- loading and selection; none of these throws
    // The list of that filter (none: every repository), unless a request of
    // it is running or the back-off gate is closed. A new filter empties the
    // list, the selection, the caches, the pending edits and the back-off at
    // once, and is loaded at once; a running request's reply is dropped.
    QCoro::Task<void> load(std::optional<QString> repositoryID);
    // load() when the filter changed or the list is 30 seconds old or older.
    QCoro::Task<void> refreshIfStale(std::optional<QString> repositoryID);
    // Returns once the list of that filter is loaded, or after one load
    // attempt; waits for a running request of that filter first. Cancelling
    // the token ends the wait without a request.
    QCoro::Task<void> ensureLoaded(std::optional<QString> repositoryID, CancellationToken cancellation = {});
    // Back to the state of a new model, for a workspace switch or a
    // sign-out: the list, the selection, the caches, the pending edits and
    // the messages go, and a reply on its way is dropped. The next load or
    // refreshIfStale() sends a fresh request at once, whatever the filter;
    // a selection made meanwhile stays.
    void reset();
    // Selects the project (none: no selection), shows its cached detail and
    // fetches it when there is none or it is 30 seconds old or older.
    QCoro::Task<void> select(std::optional<QString> goalID);
    // The full detail of the project, when it is still the selected one.
    QCoro::Task<void> loadDetail(QString goalID);
    // The reply with the shown values of every field whose edit is pending,
    // when the shown detail is the same project.
    GoalDetailDTO mergePendingInlineEdits(GoalDetailDTO reply) const;

    // ---- actions; each throws a sentence (APIError::configuration) or the
    // service's error
    // Creates the project, puts it first and selects it; the list and its
    // detail are then reloaded without being awaited.
    QCoro::Task<void> createGoal(GoalCreateRequest request);
    // Replaces the project's row in place, or puts it first.
    void upsertGoal(const GoalDTO &goal);
    QCoro::Task<void> updateStatus(GoalStatus status);
    // One field of the selected project, shown at once and confirmed or
    // rolled back by the reply. A second edit of a field whose first edit
    // is still awaiting the service fails with anotherActionInProgress and
    // sends nothing. `repository` is the chosen repository of a
    // repositoryConnectionId edit.
    QCoro::Task<void> updateInline(GoalInlineEditField field, std::optional<QString> value,
                                   std::optional<RepositorySummaryDTO> repository = std::nullopt);
    QCoro::Task<void> deleteGoal();
    // Busy until the list and the detail have been reloaded.
    QCoro::Task<void> addIdea(GoalIdeaCreateRequest request);

    // ---- notices and messages
    // Shows the notice while that project is selected; it clears itself
    // after four seconds.
    void showNotice(const QString &message, const QString &goalID);
    void clearNotice();
    // The notice and both error sentences.
    void clearMessages();
    void clearErrors();

Q_SIGNALS:
    void changed();
    void goalsChanged();
    void selectedGoalIDChanged();
    void selectedGoalDetailChanged();

private:
    using Store = ListDetailStore<GoalDTO, GoalDetailDTO, GoalInlineEditField>;

    static void startDetached(QCoro::Task<void> task, QString operation);

    QCoro::Task<void> reloadAfterCreation(std::optional<QString> repositoryID, QString goalID);

    GoalService &m_service;
    Store m_store;
};

} // namespace corvane
