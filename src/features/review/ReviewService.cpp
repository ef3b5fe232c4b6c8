/*
 * Turns calls on the reviews resource into API client requests and the replies into records. List
 * replies decode into a private, lighter record that is then widened to ReviewDTO, while a detail
 * reply decodes as ReviewDTO directly. Detail requests go through a coalescer held by shared
 * pointer, so one can finish after the service has gone. Feedback, conflict and merge end in two
 * POST helpers that differ in their body and both check the reply's ok flag. The coroutines gather
 * what they need before their first suspension and do not touch the service object afterwards.
 */
#include "ReviewService.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "platform/Settle.h"
#include "platform/SharedTask.h"

#include <QDebugStateSaver>
#include <QHash>
#include <QUrl>

#include <exception>
#include <functional>
#include <optional>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

namespace Caller {
const QString list = u"ReviewsViewModel.list"_s;
const QString detail = u"ReviewsViewModel.detail"_s;
const QString credential = u"ReviewsViewModel.webPreviewGitCredential"_s;
// The action's path segment is appended: "merge" gives "ReviewsViewModel.action.merge". The same
// label goes into the request options and into a refusal error, so the two can be matched.
const QString actionPrefix = u"ReviewsViewModel.action."_s;
} // namespace Caller

const QString reviewsPath = u"/api/v1/reviews"_s;
const QString listProjection = u"?projection=web-list"_s;

// One review as the "web-list" projection carries it: no description,
// branches, head commit, comments, summary, files or check items.
struct ReviewListItemDTO {
    // Also has no URL, creation time or head repository. A ReviewDTO built from it therefore has
    // an empty url and createdAt, which must not be read as facts about the pull request.
    struct PullRequestSummary {
        qint64 number = 0;
        QString title;
        QString state;
        bool draft = false;
        QString author;
        QString updatedAt;
        qint64 changedFiles = 0;
        qint64 additions = 0;
        qint64 deletions = 0;

        static constexpr auto jsonFields()
        {
            using R = PullRequestSummary;
            return std::tuple{
                json::required("number", &R::number),
                json::required("title", &R::title),
                json::required("state", &R::state),
                json::required("draft", &R::draft),
                json::required("author", &R::author),
                json::required("updatedAt", &R::updatedAt),
                json::required("changedFiles", &R::changedFiles),
                json::required("additions", &R::additions),
                json::required("deletions", &R::deletions),
            };
        }
    };

    struct ChecksSummary {
        ReviewCheckState state = ReviewCheckState::unknown;
        qint64 total = 0;
        qint64 passed = 0;
        qint64 failed = 0;
        qint64 pending = 0;

        static constexpr auto jsonFields()
        {
            using R = ChecksSummary;
            return std::tuple{
                json::required("state", &R::state),
                json::required("total", &R::total),
                json::required("passed", &R::passed),
                json::required("failed", &R::failed),
                json::required("pending", &R::pending),
            };
        }
    };

    QString id;
    RepositorySummaryDTO repository;
    PullRequestSummary pullRequest;
    ReviewBucket status = ReviewBucket::needsReview;
    QString statusReason;
    ChecksSummary checks;
    ReviewStateDTO review;
    ReviewMergeabilityDTO mergeability;
    bool canMerge = false;
    std::optional<QString> mergeBlocker;
    std::optional<ReviewTaskSummaryDTO> task;

    static constexpr auto jsonFields()
    {
        using R = ReviewListItemDTO;
        return std::tuple{
            json::required("id", &R::id),
            json::required("repository", &R::repository),
            json::required("pullRequest", &R::pullRequest),
            json::required("status", &R::status),
            json::required("statusReason", &R::statusReason),
            json::required("checks", &R::checks),
            json::required("review", &R::review),
            json::required("mergeability", &R::mergeability),
            json::required("canMerge", &R::canMerge),
            json::optional("mergeBlocker", &R::mergeBlocker),
            json::optional("task", &R::task),
        };
    }
};

struct ReviewListResponse {
    QList<ReviewListItemDTO> reviews;

    static constexpr auto jsonFields() { return std::tuple{json::required("reviews", &ReviewListResponse::reviews)}; }
};

struct ReviewActionRequest {
    QString instructions; // sent as typed, not trimmed

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("instructions", &ReviewActionRequest::instructions)};
    }
};

// Always the empty object.
struct ReviewMergeRequest {
    static constexpr auto jsonFields() { return std::tuple<>{}; }
};

struct ReviewActionResponse {
    std::optional<bool> ok; // absent: done

    static constexpr auto jsonFields() { return std::tuple{json::optional("ok", &ReviewActionResponse::ok)}; }
};

// The detail-only fields stay empty; fetchReview supplies the whole record.
ReviewDTO reviewFromListItem(ReviewListItemDTO item)
{
    // The item is taken by value so that its strings can be moved out instead of copied.
    // Designated initializers must keep the declaration order of the target struct, so a new field
    // has to go in at its declared place. files is nullopt rather than an empty list: a record
    // whose changedFiles is 7 then does not claim to have none.
    return ReviewDTO{
        .id = std::move(item.id),
        .repository = std::move(item.repository),
        .pullRequest = ReviewPullRequestDTO{.number = item.pullRequest.number,
                                            .title = std::move(item.pullRequest.title),
                                            .description = std::nullopt,
                                            .url = QString(),
                                            .state = std::move(item.pullRequest.state),
                                            .draft = item.pullRequest.draft,
                                            .author = std::move(item.pullRequest.author),
                                            .sourceBranch = QString(),
                                            .headRepository = std::nullopt,
                                            .targetBranch = QString(),
                                            .headSha = QString(),
                                            .createdAt = QString(),
                                            .updatedAt = std::move(item.pullRequest.updatedAt),
                                            .changedFiles = item.pullRequest.changedFiles,
                                            .additions = item.pullRequest.additions,
                                            .deletions = item.pullRequest.deletions},
        .status = item.status,
        .statusReason = std::move(item.statusReason),
        .checks = ReviewChecksDTO{.state = item.checks.state,
                                  .total = item.checks.total,
                                  .passed = item.checks.passed,
                                  .failed = item.checks.failed,
                                  .pending = item.checks.pending,
                                  .items = {}},
        .review = item.review,
        .mergeability = std::move(item.mergeability),
        .canMerge = item.canMerge,
        .mergeBlocker = std::move(item.mergeBlocker),
        .unresolvedComments = {},
        .summary = std::nullopt,
        .task = std::move(item.task),
        .files = std::nullopt,
    };
}

// A query value that cannot end its item or start another: everything
// outside the unreserved characters ("&", "=", "+" and "#" among them) is
// percent-encoded.
void requireDone(const ReviewActionResponse &reply, const QString &caller)
{
    // An absent ok compares unequal to false and passes; a present false throws. Writing !reply.ok
    // would test presence instead: it would throw for a reply without the field and let an
    // explicit false through.
    if (reply.ok == false)
        throw ReviewServiceError::refused(caller);
}

// Holds the client and the path, not the service: the request is shared and
// may outlive any one caller.
QCoro::Task<ReviewDTO> fetchDetail(APIClient &client, QString path)
{
    // The detail carries the pull request's patch.
    GetOptions options{.caller = Caller::detail, .replyLimit = fileContentReplyLimit};
    // The client is held by reference across the suspension, so it must live until the reply is
    // in, even if the service is destroyed first.
    co_return co_await client.get<ReviewDTO>(std::move(path), std::move(options));
}

} // namespace

// Lets concurrent detail requests for one review id share one GET: a caller
// whose id is in flight waits for that request's outcome, success or
// failure; otherwise it starts the request and takes its entry out once it
// has finished. Outcomes are never kept. Every look-up and change of the map
// happens on the owning thread without a suspension in between, so two
// calls cannot both start a request for one id. The shared request belongs
// to no caller: one that stops waiting cancels nothing.
class ReviewDetailRequestCoalescer final {
public:
    using Operation = std::function<QCoro::Task<ReviewDTO>()>;

    // `self` keeps the coalescer alive while the starter waits, so that a
    // request still running when the service goes away ends on its own.
    static QCoro::Task<ReviewDTO> fetch(std::shared_ptr<ReviewDetailRequestCoalescer> self, QString reviewId,
                                        Operation operation)
    {
        // The handle is copied out of the map before waiting. While this caller is suspended
        // others may insert or remove entries, which invalidates the iterator, and the starter
        // takes the entry out once the request has finished.
        if (const auto found = self->m_inFlight.constFind(reviewId); found != self->m_inFlight.cend()) {
            const SharedTask<ReviewDTO> joined = *found;
            co_return co_await joined.wait();
        }

        // Of two overlapping calls with id "r1", the first starts the operation and stores it
        // here, and the second finds the entry above and joins. A third call after the entry is
        // removed sends a new GET.
        const SharedTask<ReviewDTO> started(operation());
        self->m_inFlight.insert(reviewId, started);
        // settle() holds a failure as a value instead of letting it throw at this point, so the
        // removal below runs on both outcomes. Were it skipped, later calls for this id would join
        // the finished request and get its old failure. take() then passes the outcome on.
        Settled<ReviewDTO> review = co_await settle(started.wait());
        self->m_inFlight.remove(reviewId);
        co_return review.take();
    }

private:
    QHash<QString, SharedTask<ReviewDTO>> m_inFlight; // by the id as the caller gave it
};

QDebug operator<<(QDebug debug, const WebPreviewGitCredential &credential)
{
    // The saver puts the stream's own spacing back on return, so nospace() does not carry over to
    // what the caller streams next.
    const QDebugStateSaver saver(debug);
    debug.nospace() << "WebPreviewGitCredential(expiresAt: " << credential.expiresAt << ')';
    return debug;
}

ReviewServiceError::ReviewServiceError(Kind kind, QString caller) : m_kind(kind), m_caller(std::move(caller)) {}

ReviewServiceError ReviewServiceError::refused(QString caller)
{
    return ReviewServiceError(Kind::refused, std::move(caller));
}

QString ReviewServiceError::errorDescription() const
{
    return refusedSentence.toString();
}

ReviewService::ReviewService(APIClient &client)
    : m_client(client), m_detailRequests(std::make_shared<ReviewDetailRequestCoalescer>())
{
}

// Gives up the service's share of the coalescer. A fetch still under way holds its own share, so
// the map it has to clean up stays valid until it ends.
ReviewService::~ReviewService() = default;

QString ReviewService::listPath(const std::optional<QString> &repositoryId)
{
    // Absent and empty take the same branch, so an empty id never yields a bare "&repositoryId=".
    // An id of "42" gives "/api/v1/reviews?projection=web-list&repositoryId=42".
    if (!repositoryId || repositoryId->isEmpty())
        return reviewsPath + listProjection;
    return reviewsPath + listProjection + u"&repositoryId="_s + APIClient::queryValue(*repositoryId);
}

QString ReviewService::reviewPath(const QString &reviewId)
{
    return reviewsPath + u'/' + APIClient::pathSegment(reviewId);
}

QCoro::Task<QList<ReviewDTO>> ReviewService::listReviews(std::optional<QString> repositoryId)
{
    // Bound before the co_await so that the code after it works on locals and does not reach
    // through this, which may be gone when the reply arrives.
    APIClient &client = m_client;
    const QString path = listPath(repositoryId);
    GetOptions options{.caller = Caller::list};
    ReviewListResponse reply = co_await client.get<ReviewListResponse>(path, std::move(options));
    QList<ReviewDTO> reviews;
    reviews.reserve(reply.reviews.size());
    for (ReviewListItemDTO &item : reply.reviews)
        reviews.append(reviewFromListItem(std::move(item)));
    co_return reviews;
}

// An id that cannot form a path throws while the path is built, before the coalescer sees it, so
// it never leaves an entry in the map. The operation made here is not yet a request: it is called
// if none is in flight for the id and dropped unused otherwise.
QCoro::Task<ReviewDTO> ReviewService::fetchReview(QString reviewId)
{
    APIClient *client = &m_client;
    const std::shared_ptr<ReviewDetailRequestCoalescer> coalescer = m_detailRequests;
    const QString path = reviewPath(reviewId);
    // Named before the co_await: g++ 12 destroys a temporary built inside
    // the expression twice.
    ReviewDetailRequestCoalescer::Operation operation = [client, path] { return fetchDetail(*client, path); };
    co_return co_await ReviewDetailRequestCoalescer::fetch(coalescer, reviewId, std::move(operation));
}

QCoro::Task<WebPreviewGitCredential> ReviewService::issueWebPreviewCredential(QString reviewId)
{
    APIClient &client = m_client;
    const QString path = reviewPath(reviewId) + u"/web-preview-credential"_s;
    RequestOptions options{.caller = Caller::credential};
    WebPreviewGitCredential credential = co_await client.post<WebPreviewGitCredential>(path, std::move(options));
    // A field that is present but empty still decodes, so the check is made here. The error
    // carries a fixed sentence and no part of the credential.
    if (credential.gitToken.isEmpty() || credential.expiresAt.isEmpty())
        throw APIError::configuration(credentialMissingMessage.toString());
    co_return credential;
}

// Not a coroutine itself: it hands back postAction's task, so a failure there surfaces when that
// task is awaited. The word passed on serves as both the last path segment and the end of the
// caller label.
QCoro::Task<void> ReviewService::sendFeedback(QString reviewId, QString instructions)
{
    return postAction(std::move(reviewId), u"feedback"_s, std::move(instructions));
}

QCoro::Task<void> ReviewService::requestConflictRepair(QString reviewId, QString instructions)
{
    return postAction(std::move(reviewId), u"conflict"_s, std::move(instructions));
}

QCoro::Task<void> ReviewService::mergePullRequest(QString reviewId)
{
    return postEmptyAction(std::move(reviewId), u"merge"_s);
}

QCoro::Task<void> ReviewService::postAction(QString reviewId, QString action, QString instructions)
{
    APIClient &client = m_client;
    const QString path = reviewPath(reviewId) + u'/' + action;
    // Kept as a named value because the options receive a copy and requireDone needs the label
    // again once the reply is in.
    const QString caller = Caller::actionPrefix + action;
    const ReviewActionRequest body{.instructions = std::move(instructions)};
    RequestOptions options{.caller = caller};
    const ReviewActionResponse reply = co_await client.postJSON<ReviewActionResponse>(path, body, std::move(options));
    requireDone(reply, caller);
}

// Mirrors postAction with a body type that has no fields, so no instructions key is sent. A change
// to the path, label or reply handling in one helper has to be made in the other too.
QCoro::Task<void> ReviewService::postEmptyAction(QString reviewId, QString action)
{
    APIClient &client = m_client;
    const QString path = reviewPath(reviewId) + u'/' + action;
    const QString caller = Caller::actionPrefix + action;
    const ReviewMergeRequest body;
    RequestOptions options{.caller = caller};
    const ReviewActionResponse reply = co_await client.postJSON<ReviewActionResponse>(path, body, std::move(options));
    requireDone(reply, caller);
}

} // namespace corvane
