/*
 * Keeps the state that the review window shows and announces changes through one signal. present()
 * and selectRepository() set the context and its request key, load() fetches the record for that
 * key, and sendFeedback() and merge() run the supplied callbacks through runAction(). Because
 * loads and actions suspend, they copy what they need first and check on resuming that the object
 * still exists; a load also checks that its key is still current before it publishes.
 */
#include "features/review/ReviewWindowCoordinator.h"

#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "features/review/ReviewService.h"
#include "platform/ChangeNotification.h"
#include "platform/Settle.h"

#include <QPointer>

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

namespace {

// The review of the pull request; one without a review id fails to decode.
QCoro::Task<ReviewDTO> fetchReview(ReviewService *service, std::optional<QString> reviewId)
{
    // Thrown inside the coroutine, so load() receives it through settle() like a failed request
    // and turns it into an error message.
    if (!reviewId)
        throw APIError::decoding(ReviewWindowCoordinator::missingReviewIdMessage);
    co_return co_await service->fetchReview(*reviewId);
}

} // namespace

ReviewWindowCoordinator::ReviewWindowCoordinator(QObject *parent) : QObject(parent) {}

ReviewWindowCoordinator::~ReviewWindowCoordinator() = default;

QString ReviewWindowCoordinator::makeRequestKey(const std::optional<TaskDetailDTO> &detail,
                                                const std::optional<TaskDetailPullRequestDTO> &pullRequest)
{
    const QString taskId = detail ? detail->id : missingTaskKey;
    const QString reviewId = pullRequest && pullRequest->reviewId ? *pullRequest->reviewId : missingReviewIdKey;
    // Task "t1" with review "r9" gives "t1:r9"; a pull request without a review id gives
    // "t1:missing-review-id".
    return taskId + u':' + reviewId;
}

void ReviewWindowCoordinator::present(TaskDetailDTO detail, std::optional<TaskDetailPullRequestDTO> pullRequest,
                                      QList<TaskRepositoryReviewOption> options, ReviewService *service,
                                      FeedbackAction feedback, MergeAction merge)
{
    // Copied before options is moved into the member below; reading the list after that would see
    // a moved-from value.
    const std::optional<TaskRepositoryReviewOption> first =
        options.isEmpty() ? std::nullopt : std::optional(options.constFirst());
    m_detail = std::move(detail);
    m_repositoryOptions = std::move(options);
    m_pullRequest = first ? std::optional(first->pullRequest) : std::move(pullRequest);
    m_selectedRepositoryID = first ? std::optional(first->taskRepositoryID) : std::nullopt;
    m_branchOnly = first ? first->branchOnly : false;
    m_reviewService = service;
    m_feedbackAction = std::move(feedback);
    m_mergeAction = std::move(merge);
    m_review = first ? first->initialReview : std::nullopt;
    m_errorMessage.reset();
    // Built from the members, so it must follow their assignment. A load still running under
    // another key will drop its outcome when it sees this one.
    m_requestKey = makeRequestKey(m_detail, m_pullRequest);
    Q_EMIT changed();
}

void ReviewWindowCoordinator::selectRepository(const QString &taskRepositoryId)
{
    const auto option = std::find_if(m_repositoryOptions.cbegin(), m_repositoryOptions.cend(),
                                     [&](const auto &candidate) { return candidate.taskRepositoryID == taskRepositoryId; });
    if (option == m_repositoryOptions.cend() || m_selectedRepositoryID == taskRepositoryId)
        return;
    // A copy: the writes below must not depend on the list staying as it is.
    const TaskRepositoryReviewOption chosen = *option;
    m_pullRequest = chosen.pullRequest;
    m_selectedRepositoryID = taskRepositoryId;
    m_branchOnly = chosen.branchOnly;
    m_review = chosen.initialReview;
    m_errorMessage.reset();
    m_requestKey = makeRequestKey(m_detail, m_pullRequest);
    Q_EMIT changed();
}

void ReviewWindowCoordinator::setLoading(bool loading)
{
    assign(this, m_isLoading, loading, &ReviewWindowCoordinator::changed);
}

bool ReviewWindowCoordinator::hasActiveLoad(const QString &key) const
{
    // A cancelled load stays listed until it resumes but is not counted, so a new load for the
    // same key can start beside it.
    return std::any_of(m_runningLoads.cbegin(), m_runningLoads.cend(), [&](const RunningLoad &load) {
        return load.key == key && !load.cancellation.isCancelled();
    });
}

void ReviewWindowCoordinator::finishLoad(quint64 id)
{
    // Loading goes on only while another load for the current key may still
    // publish; an older key's load that outlived its key ends it too.
    m_runningLoads.removeIf([id](const RunningLoad &load) { return load.id == id; });
    setLoading(hasActiveLoad(m_requestKey));
}

QCoro::Task<void> ReviewWindowCoordinator::load(CancellationToken cancellation)
{
    if (m_branchOnly || hasActiveLoad(m_requestKey) || !m_pullRequest || m_reviewService == nullptr)
        co_return;

    const QString key = m_requestKey;
    const std::optional<QString> reviewId = m_pullRequest->reviewId;
    ReviewService *service = m_reviewService;
    QPointer<ReviewWindowCoordinator> guard(this);

    // Two entries can share a key when one is cancelled, so an entry is removed by this number and
    // not by its key.
    const quint64 id = ++m_lastLoadId;
    // Registered before changed() goes out, so a listener that calls load() again finds this entry
    // and returns.
    m_runningLoads.append(RunningLoad{.id = id, .key = key, .cancellation = cancellation});
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();

    Settled<ReviewDTO> fetched = co_await settle(fetchReview(service, reviewId));
    if (!guard)
        co_return;

    const bool current = !cancellation.isCancelled() && m_requestKey == key;
    if (current) {
        // A failure leaves m_review as it was, so an earlier record and an error can be present
        // together.
        if (fetched.ok())
            m_review = fetched.take();
        else
            m_errorMessage = NativeActionMessageMapper::message(fetched.failure(), loadFailedMessage);
        Q_EMIT changed();
    }
    // Runs for dropped outcomes too. A leftover uncancelled entry would make later loads for its
    // key return at once.
    finishLoad(id);
}

QCoro::Task<void> ReviewWindowCoordinator::runAction(std::function<QCoro::Task<void>()> action)
{
    QPointer<ReviewWindowCoordinator> guard(this);
    // Set before the action starts and with no suspension since the callers' check, so a second
    // action meets the busy error.
    m_isMutating = true;
    Q_EMIT changed();
    const Settled<void> acted = co_await settle(action());
    if (guard) {
        m_isMutating = false;
        Q_EMIT changed();
    }
    // The outcome is a local, so a failure still reaches the caller when the coordinator is gone.
    acted.rethrowIfFailed();
}

QCoro::Task<void> ReviewWindowCoordinator::sendFeedback(QString instructions)
{
    if (!m_feedbackAction)
        throw APIError::configuration(feedbackUnavailableMessage);
    if (m_isMutating)
        throw APIError::configuration(busyMessage);
    // Copies: a new context may replace the action and the detail while this
    // one runs.
    FeedbackAction action = m_feedbackAction;
    const QString taskId = m_detail ? m_detail->id : QString();
    // Named, not a temporary: g++ 12 destroys a temporary inside a co_await
    // expression twice.
    std::function<QCoro::Task<void>()> run = [action, taskId, instructions]() { return action(taskId, instructions); };
    co_await runAction(std::move(run));
}

QCoro::Task<void> ReviewWindowCoordinator::merge()
{
    if (!m_mergeAction)
        throw APIError::configuration(mergeUnavailableMessage);
    if (m_isMutating)
        throw APIError::configuration(busyMessage);
    // Copied as in sendFeedback, since present() may replace the member while the action runs.
    MergeAction action = m_mergeAction;
    const QString taskId = m_detail ? m_detail->id : QString();
    std::function<QCoro::Task<void>()> run = [action, taskId]() { return action(taskId); };
    co_await runAction(std::move(run));
}

} // namespace corvane
