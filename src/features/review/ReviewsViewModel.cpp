/*
 * Holds the reviews list, the selected review and three actions on it by wrapping a generic store.
 * Loading and selecting pass straight to m_store, and the store's changed signal goes out again as
 * the model's own. Each action takes the store's action guard, waits for the service and, if the
 * same review is still selected, shows a notice and starts a reload; then it gives the guard back.
 * After feedback the reload runs detached, under a cancellation token that selection, reset and
 * destruction can cancel.
 */
#include "features/review/ReviewsViewModel.h"

#include "features/listdetail/private/ListDetailStoreImpl.h"
#include "features/review/ReviewService.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

#include <QPointer>

#include <utility>

namespace corvane {

// The header declares this instantiation extern, so the store's code for ReviewDTO is generated
// here; without this line, users of that header would fail to link.
template class ListDetailStore<ReviewDTO>;

namespace {

const Logger &reviewsLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("reviews"));
    return instance;
}

} // namespace

// The base receives m_store before that member is constructed, so the base constructor may keep a
// reference but must not read the store.
ReviewsViewModel::ReviewsViewModel(ReviewService &service, ReviewsViewModelEnvironment environment,
                                   QObject *parent)
    : QObject(parent), ListDetailPublishedState(m_store), m_service(service),
      m_store(
          Store::Fetcher{
              .list = [&service](std::optional<QString> repositoryId) { return service.listReviews(repositoryId); },
              .detail = [&service](QString reviewId) { return service.fetchReview(reviewId); },
          },
          Store::PendingMerge{},
          ListDetailTexts{listLoadFailed, detailLoadFailed, anotherActionInProgress},
          ListDetailPolicy{.listFeature = QStringLiteral("reviews-list"),
                           .operationPrefix = QStringLiteral("reviews"),
                           .rowShowsWhileDetailLoads = true},
          std::move(environment), reviewsLogger())
{
    connect(&m_store, &ListDetailStoreCore::changed, this, &ReviewsViewModel::changed);
}

ReviewsViewModel::~ReviewsViewModel()
{
    if (m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
}

void ReviewsViewModel::startDetached(QCoro::Task<void> task, QString operation)
{
    // The qualified name picks the free function; unqualified, the call would find this member
    // again and recurse without end.
    corvane::startDetached(std::move(task), std::move(operation), reviewsLogger());
}

// ---- list, selection and detail: the store's

QCoro::Task<void> ReviewsViewModel::load(std::optional<QString> repositoryId)
{
    return m_store.load(std::move(repositoryId));
}

QCoro::Task<void> ReviewsViewModel::refreshIfStale(std::optional<QString> repositoryId)
{
    return m_store.refreshIfStale(std::move(repositoryId));
}

void ReviewsViewModel::reset()
{
    if (m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
    m_feedbackReconciliationTask.reset();
    m_store.reset();
}

QCoro::Task<void> ReviewsViewModel::select(std::optional<QString> reviewId)
{
    // Compared before the store changes the selection. Selecting the same id again, as
    // repairConflict() can do, leaves a running reconciliation alone.
    if (reviewId != selectedReviewID() && m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
    return m_store.select(std::move(reviewId));
}

QCoro::Task<void> ReviewsViewModel::loadDetail(QString reviewId)
{
    return m_store.loadDetail(std::move(reviewId));
}

// ---- actions

QString ReviewsViewModel::beginAction(const QString &noSelectionSentence)
{
    // The selection is checked first, so with nothing selected the guard is not taken and needs no
    // finishAction().
    const QString reviewId = m_store.requireSelection(noSelectionSentence);
    m_store.beginAction();
    return reviewId;
}

QCoro::Task<void> ReviewsViewModel::sendFeedback(QString instructions)
{
    const QString reviewId = beginAction(selectReviewBeforeFeedback);
    const QPointer<ReviewsViewModel> self(this);
    co_await m_store.actionCall(m_service.sendFeedback(reviewId, instructions));
    // The model may be destroyed during the wait, so self is tested before any member is touched.
    if (!self)
        co_return;
    if (selectedReviewID() == reviewId) {
        m_store.showNotice(feedbackSentNotice, reviewId);
        // Not awaited, so the guard is released without waiting for the two reloads.
        startFeedbackReconciliation(reviewId);
    }
    m_store.finishAction();
}

void ReviewsViewModel::startFeedbackReconciliation(const QString &reviewId)
{
    if (m_feedbackReconciliationTask)
        m_feedbackReconciliationTask->cancel();
    const CancellationToken cancellation = CancellationToken::create();
    m_feedbackReconciliationTask = cancellation;
    startDetached(reconcileAfterFeedback(reviewId, currentRepositoryID(), cancellation),
                  QStringLiteral("reviewsFeedbackReconciliation"));
}

// The parameters are taken by value: the coroutine can outlive the call, and a reference could
// dangle after the first wait.
QCoro::Task<void> ReviewsViewModel::reconcileAfterFeedback(QString reviewId, std::optional<QString> repositoryId,
                                                           CancellationToken cancellation)
{
    if (cancellation.isCancelled() || selectedReviewID() != reviewId)
        co_return;
    // Both start now and run side by side; each checks its own reply.
    QCoro::Task<void> detail = loadDetail(reviewId);
    QCoro::Task<void> list = load(std::move(repositoryId));
    // From here on no member is used, so these waits may end after the model is gone.
    co_await std::move(detail);
    co_await std::move(list);
}

QCoro::Task<void> ReviewsViewModel::repairConflict(QString instructions)
{
    const QString reviewId = beginAction(selectReviewBeforeConflictRepair);
    const QPointer<ReviewsViewModel> self(this);
    co_await m_store.actionCall(m_service.requestConflictRepair(reviewId, instructions));
    if (!self)
        co_return;
    if (selectedReviewID() == reviewId) {
        m_store.showNotice(conflictRepairQueuedNotice, reviewId);
        co_await load(std::optional<QString>(currentRepositoryID()));
        if (!self)
            co_return;
        co_await select(reviewId);
        if (!self)
            co_return;
    }
    m_store.finishAction();
}

QCoro::Task<void> ReviewsViewModel::mergePullRequest()
{
    const QString reviewId = beginAction(selectReviewBeforeMerging);
    const QPointer<ReviewsViewModel> self(this);
    co_await m_store.actionCall(m_service.mergePullRequest(reviewId));
    if (!self)
        co_return;
    // The merged state must come from the service, not from the cache.
    m_store.uncacheDetail(reviewId);
    if (selectedReviewID() == reviewId) {
        m_store.showNotice(mergedNotice, reviewId);
        co_await load(std::optional<QString>(currentRepositoryID()));
        if (!self)
            co_return;
        // Keeps the merged review if the new list still has it, else takes the first row, else
        // none. With B merged, a new list of A and C selects A, and an empty one clears the
        // selection.
        std::optional<QString> next;
        if (m_store.row(reviewId))
            next = reviewId;
        else if (!reviews().isEmpty())
            next = reviews().first().id;
        co_await select(next);
        if (!self)
            co_return;
    }
    m_store.finishAction();
}

// ---- messages

void ReviewsViewModel::clearMessages()
{
    m_store.clearMessages();
}

} // namespace corvane
