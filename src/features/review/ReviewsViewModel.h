#pragma once

#include "core/NativePerformanceLog.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"
#include "records/ReviewDTO.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class ReviewService;

// The list refresh records the model writes; tests keep them.
struct ReviewsPerformanceLog {
    std::function<NativePerformanceLog::Instant(const QString &feature, const QString &context)> refreshStart =
        NativePerformanceLog::refreshStart;
    std::function<void(const QString &feature, const QString &context, NativePerformanceLog::Instant startedAt,
                       const QString &outcome)>
        refreshFinish = NativePerformanceLog::refreshFinish;
};

// What the view model takes besides its service; tests pass a clock they
// move by hand and a sleep they end themselves.
struct ReviewsViewModelEnvironment {
    // Ages of the list and the cached details, and the back-off gate.
    MonotonicClock monotonicClock = systemMonotonicClock();
    // The notice's lifetime and the scope-change waiter's steps; each wait
    // must end with CancellationError as soon as its token is cancelled.
    Sleeper sleep = sleepFor;
    ReviewsPerformanceLog performanceLog;
};

// The state behind the Reviews screen: the reviews of one repository scope
// (none: every repository), the selected review with its full detail, the
// load and error state of both, and the three actions on the selected review
// with their notices. Nothing is polled: the screen loads on demand.
//
// Lives on the main thread; every operation resumes there. Replies are
// checked after their wait: a list reply against the load generation and the
// scope (a scope change advances the generation, so the reply of the old
// scope never refills the emptied list), a detail reply against the
// selection and the detail request id. Work nobody awaits (the notice's
// dismissal, the feedback reconciliation, the scope-change waiter) holds the
// model through a QPointer and ends quietly once it is gone.
//
// The actions fail with APIError::configuration carrying a sentence to show
// when nothing is selected or another action runs; service failures pass on
// unchanged. Load failures become sentences in the model.
//
// Holds the service by reference: AppModel owns the service and this model,
// and destroys the model first.
class ReviewsViewModel final : public QObject {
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
    static constexpr std::chrono::seconds noticeLifetime{4};
    // How often the scope-change waiter looks whether the running list
    // request has ended.
    static constexpr std::chrono::milliseconds waitStep{25};
    // Consecutive list failures counted at most.
    static constexpr int failureCap = 6;

    explicit ReviewsViewModel(ReviewService &service, ReviewsViewModelEnvironment environment = {},
                              QObject *parent = nullptr);
    ~ReviewsViewModel() override;

    // ---- published state (changed() after any change)
    const QList<ReviewDTO> &reviews() const { return m_reviews; }
    const std::optional<QString> &selectedReviewID() const { return m_selectedReviewID; }
    // The full detail when loaded, else the list record.
    const std::optional<ReviewDTO> &selectedReview() const { return m_selectedReview; }
    bool isLoading() const { return m_isLoading; }
    CollectionLoadState loadState() const { return m_loadState; }
    bool isDetailLoading() const { return m_isDetailLoading; }
    bool isMutating() const { return m_isMutating; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &detailErrorMessage() const { return m_detailErrorMessage; }
    const std::optional<QString> &noticeMessage() const { return m_noticeMessage; }

    // ---- unpublished state, read by tests
    const std::optional<QString> &currentRepositoryID() const { return m_currentRepositoryID; }
    int listFailureCount() const { return m_listFailureCount; }
    const std::optional<MonotonicTime> &listRetryAt() const { return m_listRetryAt; }
    bool isListRequestInFlight() const { return m_isListRequestInFlight; }
    bool hasCachedDetail(const QString &reviewId) const { return m_detailCache.contains(reviewId); }

    // ---- operations
    // The list of that scope (none: every repository), unless a request is
    // running or the back-off gate is closed. A new scope empties the list
    // and the selection at once, and is loaded after a running request ends.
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
    // messages go, and every reply still on its way is dropped. A list
    // request still running keeps the next load waiting until it has ended;
    // an action still running ends on its own.
    void reset();

Q_SIGNALS:
    void changed();

private:
    MonotonicTime now() const { return m_environment.monotonicClock(); }
    static void startDetached(QCoro::Task<void> task, QString operation);

    // The action guard: the selected id, or the no-selection sentence
    // thrown; the busy sentence thrown; then isMutating raised.
    QString beginAction(const QString &noSelectionSentence);
    void finishAction();

    void resetScope();
    QCoro::Task<void> loadAfterRunningRequest(std::optional<QString> repositoryId, CancellationToken cancellation);
    void finishDetailRequest(const QUuid &requestId);
    void clearNotice();
    void showNotice(const QString &message, const QString &reviewId);
    QCoro::Task<void> dismissNoticeLater(QString reviewId, CancellationToken cancellation);
    void startFeedbackReconciliation(const QString &reviewId);
    QCoro::Task<void> reconcileAfterFeedback(QString reviewId, std::optional<QString> repositoryId,
                                             CancellationToken cancellation);

    // Setters of the published state: compare, assign, emit changed().
    template <typename T>
    void assign(T &field, T value);

    ReviewService &m_service;
    ReviewsViewModelEnvironment m_environment;

    // Published.
    QList<ReviewDTO> m_reviews;
    std::optional<QString> m_selectedReviewID;
    std::optional<ReviewDTO> m_selectedReview;
    bool m_isLoading = false;
    CollectionLoadState m_loadState = CollectionLoadState::idle;
    bool m_isDetailLoading = false;
    bool m_isMutating = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_detailErrorMessage;
    std::optional<QString> m_noticeMessage;

    // Internal.
    std::optional<QString> m_currentRepositoryID;
    QHash<QString, ReviewDTO> m_detailCache;
    QHash<QString, MonotonicTime> m_detailLoadedAt;
    std::optional<MonotonicTime> m_lastLoadedAt;
    bool m_isListRequestInFlight = false;
    int m_listFailureCount = 0;
    std::optional<MonotonicTime> m_listRetryAt;
    quint64 m_refreshGeneration = 0;
    // Set by reset() while a list request runs: the next load waits for it,
    // whatever its scope, and then sends its own.
    bool m_loadAfterRunningRequest = false;
    std::optional<CancellationToken> m_noticeDismissTask;
    std::optional<QUuid> m_detailRequestID;
    std::optional<CancellationToken> m_feedbackReconciliationTask;
};

} // namespace corvane
