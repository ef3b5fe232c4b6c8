#pragma once

#include "features/listdetail/ListDetailStore.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"
#include "records/ReviewDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class ReviewService;

extern template class ListDetailStore<ReviewDTO>;

// The list refresh records the model writes, and what it takes besides its
// service; tests keep the records and pass a clock and a sleep of their own.
using ReviewsPerformanceLog = ListRefreshLog;
using ReviewsViewModelEnvironment = ListDetailEnvironment;

// The state behind the Reviews screen: the reviews of one repository scope
// (none: every repository), the selected review with its full detail, the
// load and error state of both, and the three actions on the selected review
// with their notices. Nothing is polled: the screen loads on demand.
// Loading, selection, the caches, the action guard and the notice are the
// list-and-detail store's (ListDetailStore.h); this model adds the review
// service, its sentences and its actions.
//
// Lives on the main thread; every operation resumes there. Replies are
// checked after their wait: a list reply against the load generation and the
// scope (a scope change advances the generation, so the reply of the old
// scope never refills the emptied list), a detail reply against the
// selection and the latest detail request. Work nobody awaits (the notice's
// dismissal, the feedback reconciliation, the scope-change waiter) holds the
// model through a QPointer and ends quietly once it is gone.
//
// The actions fail with APIError::configuration carrying a sentence to show
// when nothing is selected or another action runs; service failures pass on
// unchanged. Load failures become sentences in the model.
//
// Holds the service by reference: AppModel owns the service and this model,
// and destroys the model first.
class ReviewsViewModel final : public QObject, public ListDetailPublishedState {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ReviewsViewModel)

public:
    using MonotonicTime = std::chrono::steady_clock::time_point;

    // ---- sentences shown to the user, as they stand
    static inline const QString listLoadFailed = QStringLiteral("Reviews could not be loaded. Try again.");
    static inline const QString detailLoadFailed = QStringLiteral("The review could not be loaded. Try again.");
    static inline const QString anotherActionInProgress =
        QStringLiteral("Another Review action is already in progress.");
    static inline const QString selectReviewBeforeFeedback =
        QStringLiteral("Select a review before giving feedback.");
    static inline const QString selectReviewBeforeConflictRepair =
        QStringLiteral("Select a review before requesting a conflict repair.");
    static inline const QString selectReviewBeforeMerging = QStringLiteral("Select a review before merging.");
    static inline const QString feedbackSentNotice =
        QStringLiteral("Feedback sent. Corvane is addressing the review.");
    static inline const QString conflictRepairQueuedNotice = QStringLiteral("Conflict repair queued.");
    static inline const QString mergedNotice = QStringLiteral("Pull request merged.");

    // How long a notice stays.
    static constexpr std::chrono::seconds noticeLifetime = ListDetailStoreCore::noticeLifetime;
    // Consecutive list failures counted at most.
    static constexpr int failureCap = ListLoadGate::maximumFailureCount;

    explicit ReviewsViewModel(ReviewService &service, ReviewsViewModelEnvironment environment = {},
                              QObject *parent = nullptr);
    ~ReviewsViewModel() override;

    // ---- published state (changed() after any change); the load flags and
    // the sentences are ListDetailPublishedState's
    const QList<ReviewDTO> &reviews() const { return m_store.list(); }
    const std::optional<QString> &selectedReviewID() const { return m_store.selectedID(); }
    // The full detail when loaded, else the list record.
    const std::optional<ReviewDTO> &selectedReview() const { return m_store.selectedDetail(); }

    // ---- unpublished state, read by tests
    int listFailureCount() const { return m_store.listGate().failureCount(); }
    const std::optional<MonotonicTime> &listRetryAt() const { return m_store.listGate().retryAt(); }
    bool isListRequestInFlight() const { return m_store.listGate().isRequestInFlight(); }
    bool hasCachedDetail(const QString &reviewId) const { return m_store.cachedDetail(reviewId).has_value(); }

    // ---- operations
    // The list of that scope (none: every repository), unless a request of
    // it is running or the back-off gate is closed. A new scope empties the
    // list and the selection at once, and is loaded at once; a running
    // request's reply is dropped.
    QCoro::Task<void> load(std::optional<QString> repositoryId);
    // load() when the scope changed or the list is 30 seconds old or older.
    QCoro::Task<void> refreshIfStale(std::optional<QString> repositoryId);
    // Selects the review (none: no selection) and loads its detail unless a
    // cached one is younger than 30 seconds.
    QCoro::Task<void> select(std::optional<QString> reviewId);
    // The full detail of the review, when it is still the selected one.
    QCoro::Task<void> loadDetail(QString reviewId);
    QCoro::Task<void> sendFeedback(QString instructions);
    QCoro::Task<void> repairConflict(QString instructions);
    QCoro::Task<void> mergePullRequest();
    // Clears the notice (and its timer) and both error sentences.
    void clearMessages();
    // Back to the state of a new model, for a sign-out or a workspace
    // switch: the list, the selection, the caches, the back-off and the
    // messages go, and every reply still on its way is dropped. The next
    // load sends its request at once; an action still running ends on its
    // own.
    void reset();

Q_SIGNALS:
    void changed();

private:
    using Store = ListDetailStore<ReviewDTO>;

    static void startDetached(QCoro::Task<void> task, QString operation);

    // The action guard: the selected id, or the no-selection sentence
    // thrown; the busy sentence thrown; then isMutating raised.
    QString beginAction(const QString &noSelectionSentence);
    void startFeedbackReconciliation(const QString &reviewId);
    QCoro::Task<void> reconcileAfterFeedback(QString reviewId, std::optional<QString> repositoryId,
                                             CancellationToken cancellation);

    ReviewService &m_service;
    Store m_store;
    std::optional<CancellationToken> m_feedbackReconciliationTask;
};

} // namespace corvane
