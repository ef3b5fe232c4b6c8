#include "features/review/ReviewsViewModel.h"

#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "core/NativeStoreRefreshPolicy.h"
#include "features/review/ReviewService.h"
#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/SystemLog.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

const Logger &reviewsLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("reviews"));
    return instance;
}

const QString listFeature = QStringLiteral("reviews-list");

// An absent id (every repository) and an empty one are different scopes.
bool sameScope(const std::optional<QString> &a, const std::optional<QString> &b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

bool listHolds(const QList<ReviewDTO> &reviews, const QString &reviewId)
{
    return std::any_of(reviews.cbegin(), reviews.cend(),
                       [&reviewId](const ReviewDTO &review) { return review.id == reviewId; });
}

std::chrono::seconds backOff(int failureCount)
{
    return std::min(std::chrono::seconds(5) * (1 << (failureCount - 1)), std::chrono::seconds(60));
}

} // namespace

ReviewsViewModel::ReviewsViewModel(ReviewService &service, ReviewsViewModelEnvironment environment,
                                   QObject *parent)
    : QObject(parent), m_service(service), m_environment(std::move(environment))
{
}

ReviewsViewModel::~ReviewsViewModel()
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    if (m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
}

void ReviewsViewModel::startDetached(QCoro::Task<void> task, QString operation)
{
    corvane::startDetached(std::move(task), std::move(operation), reviewsLogger());
}

template <typename T>
void ReviewsViewModel::assign(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    Q_EMIT changed();
}

// ---- list

void ReviewsViewModel::resetScope()
{
    assign(m_reviews, QList<ReviewDTO>{});
    assign(m_selectedReviewID, std::optional<QString>{});
    assign(m_selectedReview, std::optional<ReviewDTO>{});
    m_detailCache.clear();
    m_detailLoadedAt.clear();
    m_lastLoadedAt.reset();
    m_listFailureCount = 0;
    m_listRetryAt.reset();
    // The request of the old scope may still be running; its reply must not
    // land on the emptied list, even though the scope it compares against
    // only changes when the next request starts.
    ++m_refreshGeneration;
}

void ReviewsViewModel::reset()
{
    clearNotice();
    if (m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
    m_feedbackReconciliationTask.reset();
    // The list, the selection, the caches and the back-off; the generation
    // moves on, so a list reply on its way lands nowhere.
    resetScope();
    m_currentRepositoryID.reset();
    assign(m_loadState, CollectionLoadState::idle);
    assign(m_errorMessage, std::optional<QString>{});
    assign(m_detailErrorMessage, std::optional<QString>{});
    // A detail reply on its way no longer matches any request.
    m_detailRequestID.reset();
    assign(m_isDetailLoading, false);
    m_loadAfterRunningRequest = m_isListRequestInFlight;
}

QCoro::Task<void> ReviewsViewModel::load(std::optional<QString> repositoryId)
{
    const bool scopeChanged = !sameScope(repositoryId, m_currentRepositoryID);
    if (scopeChanged)
        resetScope();

    if (m_isListRequestInFlight) {
        if (scopeChanged || m_loadAfterRunningRequest)
            startDetached(loadAfterRunningRequest(repositoryId, CancellationToken{}),
                          QStringLiteral("reviewsLoadAfterScopeChange"));
        co_return;
    }

    const quint64 generation = ++m_refreshGeneration;
    if (m_listRetryAt && now() < *m_listRetryAt)
        co_return;

    m_isListRequestInFlight = true;
    m_loadAfterRunningRequest = false;
    assign(m_loadState, CollectionLoadState::loading);
    m_currentRepositoryID = repositoryId;
    assign(m_isLoading, true);
    assign(m_errorMessage, std::optional<QString>{});
    const QString context = repositoryId.value_or(QStringLiteral("all"));
    const NativePerformanceLog::Instant startedAt = m_environment.performanceLog.refreshStart(listFeature, context);

    const QPointer<ReviewsViewModel> self(this);
    QList<ReviewDTO> result;
    std::exception_ptr failure;
    try {
        result = co_await m_service.listReviews(repositoryId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    const bool current = generation == m_refreshGeneration && sameScope(m_currentRepositoryID, repositoryId);
    if (!current) {
        m_isListRequestInFlight = false;
        assign(m_isLoading, false);
        co_return;
    }

    if (failure) {
        assign(m_loadState, CollectionLoadState::failed);
        assign(m_errorMessage, std::optional(NativeActionMessageMapper::message(failure, listLoadFailed)));
        m_listFailureCount = std::min(m_listFailureCount + 1, failureCap);
        m_listRetryAt = now() + backOff(m_listFailureCount);
        m_environment.performanceLog.refreshFinish(listFeature, context, startedAt, QStringLiteral("failed"));
        m_isListRequestInFlight = false;
        assign(m_isLoading, false);
        co_return;
    }

    assign(m_reviews, std::move(result));
    assign(m_loadState, CollectionLoadState::loaded);
    m_lastLoadedAt = now();
    m_listFailureCount = 0;
    m_listRetryAt.reset();

    // The list request counts as running until the repaired selection's
    // detail has arrived.
    if (m_selectedReviewID && !listHolds(m_reviews, *m_selectedReviewID)) {
        co_await select(std::nullopt);
    } else if (!m_selectedReviewID && !m_reviews.isEmpty()) {
        const QString first = m_reviews.first().id;
        co_await select(first);
    }
    if (!self)
        co_return;

    m_environment.performanceLog.refreshFinish(listFeature, context, startedAt, QStringLiteral("loaded"));
    m_isListRequestInFlight = false;
    assign(m_isLoading, false);
}

QCoro::Task<void> ReviewsViewModel::loadAfterRunningRequest(std::optional<QString> repositoryId,
                                                            CancellationToken cancellation)
{
    const QPointer<ReviewsViewModel> self(this);
    while (self && self->m_isListRequestInFlight && !cancellation.isCancelled()) {
        try {
            co_await m_environment.sleep(waitStep, cancellation);
        } catch (const CancellationError &) {
            co_return;
        }
    }
    if (!self || cancellation.isCancelled())
        co_return;
    co_await load(std::move(repositoryId));
}

QCoro::Task<void> ReviewsViewModel::refreshIfStale(std::optional<QString> repositoryId)
{
    if (!sameScope(repositoryId, m_currentRepositoryID) || NativeStoreRefreshPolicy::isStale(m_lastLoadedAt, now()))
        co_await load(std::move(repositoryId));
}

// ---- selection and detail

QCoro::Task<void> ReviewsViewModel::select(std::optional<QString> reviewId)
{
    if (reviewId != m_selectedReviewID) {
        clearNotice();
        if (m_feedbackReconciliationTask)
            m_feedbackReconciliationTask->cancel();
    }
    assign(m_selectedReviewID, reviewId);
    assign(m_detailErrorMessage, std::optional<QString>{});

    std::optional<ReviewDTO> shown;
    if (reviewId) {
        const auto cached = m_detailCache.constFind(*reviewId);
        if (cached != m_detailCache.cend()) {
            shown = *cached;
        } else {
            const auto row = std::find_if(m_reviews.cbegin(), m_reviews.cend(),
                                          [&](const ReviewDTO &review) { return review.id == *reviewId; });
            if (row != m_reviews.cend())
                shown = *row;
        }
    }
    assign(m_selectedReview, std::move(shown));

    if (!reviewId)
        co_return;
    if (m_detailCache.contains(*reviewId)) {
        const auto loadedAt = m_detailLoadedAt.constFind(*reviewId);
        if (loadedAt != m_detailLoadedAt.cend() && !NativeStoreRefreshPolicy::isStale(*loadedAt, now()))
            co_return;
    }
    const QString id = *reviewId;
    co_await loadDetail(id);
}

QCoro::Task<void> ReviewsViewModel::loadDetail(QString reviewId)
{
    if (m_selectedReviewID != reviewId)
        co_return;
    const QUuid requestId = QUuid::createUuid();
    m_detailRequestID = requestId;
    assign(m_isDetailLoading, true);
    assign(m_detailErrorMessage, std::optional<QString>{});

    const QPointer<ReviewsViewModel> self(this);
    std::optional<ReviewDTO> detail;
    std::exception_ptr failure;
    try {
        detail = co_await m_service.fetchReview(reviewId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;

    if (m_selectedReviewID == reviewId && m_detailRequestID == requestId) {
        if (detail) {
            m_detailCache.insert(reviewId, *detail);
            m_detailLoadedAt.insert(reviewId, now());
            assign(m_selectedReview, std::move(detail));
        } else {
            assign(m_detailErrorMessage, std::optional(NativeActionMessageMapper::message(failure, detailLoadFailed)));
        }
    }
    finishDetailRequest(requestId);
}

void ReviewsViewModel::finishDetailRequest(const QUuid &requestId)
{
    if (m_detailRequestID != requestId)
        return;
    m_detailRequestID.reset();
    assign(m_isDetailLoading, false);
}

// ---- actions

QString ReviewsViewModel::beginAction(const QString &noSelectionSentence)
{
    if (!m_selectedReviewID)
        throw APIError::configuration(noSelectionSentence);
    if (m_isMutating)
        throw APIError::configuration(anotherActionInProgress);
    assign(m_isMutating, true);
    return *m_selectedReviewID;
}

void ReviewsViewModel::finishAction()
{
    assign(m_isMutating, false);
}

QCoro::Task<void> ReviewsViewModel::sendFeedback(QString instructions)
{
    const QString reviewId = beginAction(selectReviewBeforeFeedback);
    const QPointer<ReviewsViewModel> self(this);
    try {
        co_await m_service.sendFeedback(reviewId, instructions);
    } catch (...) {
        if (self)
            finishAction();
        throw;
    }
    if (!self)
        co_return;
    if (m_selectedReviewID == reviewId) {
        showNotice(feedbackSentNotice, reviewId);
        startFeedbackReconciliation(reviewId);
    }
    finishAction();
}

void ReviewsViewModel::startFeedbackReconciliation(const QString &reviewId)
{
    if (m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
    const CancellationToken cancellation = CancellationToken::create();
    m_feedbackReconciliationTask = cancellation;
    startDetached(reconcileAfterFeedback(reviewId, m_currentRepositoryID, cancellation),
                  QStringLiteral("reviewsFeedbackReconciliation"));
}

QCoro::Task<void> ReviewsViewModel::reconcileAfterFeedback(QString reviewId, std::optional<QString> repositoryId,
                                                           CancellationToken cancellation)
{
    if (cancellation.isCancelled() || m_selectedReviewID != reviewId)
        co_return;
    // Both start now and run side by side; each checks its own reply.
    QCoro::Task<void> detail = loadDetail(reviewId);
    QCoro::Task<void> list = load(std::move(repositoryId));
    co_await std::move(detail);
    co_await std::move(list);
}

QCoro::Task<void> ReviewsViewModel::repairConflict(QString instructions)
{
    const QString reviewId = beginAction(selectReviewBeforeConflictRepair);
    const QPointer<ReviewsViewModel> self(this);
    try {
        co_await m_service.requestConflictRepair(reviewId, instructions);
    } catch (...) {
        if (self)
            finishAction();
        throw;
    }
    if (!self)
        co_return;
    if (m_selectedReviewID == reviewId) {
        showNotice(conflictRepairQueuedNotice, reviewId);
        co_await load(std::optional<QString>(m_currentRepositoryID));
        if (!self)
            co_return;
        co_await select(reviewId);
        if (!self)
            co_return;
    }
    finishAction();
}

QCoro::Task<void> ReviewsViewModel::mergePullRequest()
{
    const QString reviewId = beginAction(selectReviewBeforeMerging);
    const QPointer<ReviewsViewModel> self(this);
    try {
        co_await m_service.mergePullRequest(reviewId);
    } catch (...) {
        if (self)
            finishAction();
        throw;
    }
    if (!self)
        co_return;
    // The merged state must come from the service, not from the cache.
    m_detailCache.remove(reviewId);
    if (m_selectedReviewID == reviewId) {
        showNotice(mergedNotice, reviewId);
        co_await load(std::optional<QString>(m_currentRepositoryID));
        if (!self)
            co_return;
        std::optional<QString> next;
        if (listHolds(m_reviews, reviewId))
            next = reviewId;
        else if (!m_reviews.isEmpty())
            next = m_reviews.first().id;
        co_await select(next);
        if (!self)
            co_return;
    }
    finishAction();
}

// ---- notices and messages

void ReviewsViewModel::clearNotice()
{
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    m_noticeDismissTask.reset();
    assign(m_noticeMessage, std::optional<QString>{});
}

void ReviewsViewModel::clearMessages()
{
    clearNotice();
    assign(m_errorMessage, std::optional<QString>{});
    assign(m_detailErrorMessage, std::optional<QString>{});
}

void ReviewsViewModel::showNotice(const QString &message, const QString &reviewId)
{
    if (m_selectedReviewID != reviewId)
        return;
    if (m_noticeDismissTask)
        m_noticeDismissTask->cancel();
    assign(m_noticeMessage, std::optional(message));
    const CancellationToken cancellation = CancellationToken::create();
    m_noticeDismissTask = cancellation;
    startDetached(dismissNoticeLater(reviewId, cancellation), QStringLiteral("reviewsNoticeDismissal"));
}

QCoro::Task<void> ReviewsViewModel::dismissNoticeLater(QString reviewId, CancellationToken cancellation)
{
    const QPointer<ReviewsViewModel> self(this);
    try {
        co_await m_environment.sleep(noticeLifetime, cancellation);
    } catch (const CancellationError &) {
        co_return;
    }
    if (!self || cancellation.isCancelled())
        co_return;
    if (m_selectedReviewID == reviewId) {
        assign(m_noticeMessage, std::optional<QString>{});
        m_noticeDismissTask.reset();
    }
}

} // namespace corvane
