#pragma once

#include "platform/Error.h"
#include "records/ReviewDTO.h"

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

class APIClient;
class ReviewDetailRequestCoalescer;

// A short-lived GitHub token for checking a pull request out on this
// machine. The token is a secret: it is never logged and never put into a
// sentence; streaming the record to a debug stream shows only the expiry.
struct WebPreviewGitCredential {
    QString gitToken;
    QString expiresAt; // as the service sent it, not parsed

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("gitToken", &WebPreviewGitCredential::gitToken),
            json::required("expiresAt", &WebPreviewGitCredential::expiresAt),
        };
    }

    friend bool operator==(const WebPreviewGitCredential &, const WebPreviewGitCredential &) = default;
};

QDebug operator<<(QDebug debug, const WebPreviewGitCredential &credential);

// A 2xx action reply that says the service did not carry the action out
// ("ok": false).
class ReviewServiceError final : public UserFacingError {
public:
    enum class Kind { refused };

    static constexpr QStringView refusedSentence = u"The service did not carry out this review action. Try again.";

    // `caller` is the action's caller label ("ReviewsViewModel.action.merge").
    static ReviewServiceError refused(QString caller);

    Kind kind() const { return m_kind; }
    const QString &caller() const { return m_caller; }

    QString errorDescription() const override;

private:
    ReviewServiceError(Kind kind, QString caller);

    Kind m_kind;
    QString m_caller;
};

// The client side of the service's reviews resource: the open pull requests
// that need attention, one review's full detail, the feedback, conflict
// repair and merge actions, and the preview credential.
//
// One instance serves the Reviews screen, the review window and the
// application model. Concurrent fetchReview calls for one review id share a
// single GET and its outcome; a caller that stops waiting cancels nothing,
// the others still get the reply. Nothing else is cached or retried.
//
// Every failure of the REST client reaches the caller unchanged as APIError.
// An id that cannot name one path segment, or a repository id that cannot be
// a query value, throws APIError::invalidURL before anything is sent. An
// action reply whose `ok` is false throws ReviewServiceError::refused.
//
// Holds the client by reference: the application model owns the client and
// this service and outlives it. Lives on the main thread.
class ReviewService final {
public:
    explicit ReviewService(APIClient &client);
    ~ReviewService();
    ReviewService(const ReviewService &) = delete;
    ReviewService &operator=(const ReviewService &) = delete;

    // GET /api/v1/reviews?projection=web-list[&repositoryId=…]; an absent
    // and an empty repository id both list every repository. The light list
    // records become ReviewDTOs with the detail-only fields empty.
    QCoro::Task<QList<ReviewDTO>> listReviews(std::optional<QString> repositoryId);
    // GET /api/v1/reviews/<id>.
    QCoro::Task<ReviewDTO> fetchReview(QString reviewId);
    // POST /api/v1/reviews/<id>/web-preview-credential. An empty token or
    // expiry throws APIError::configuration with credentialMissingMessage.
    QCoro::Task<WebPreviewGitCredential> issueWebPreviewCredential(QString reviewId);
    // POST /api/v1/reviews/<id>/feedback and …/conflict with
    // {"instructions": …} (sent unchanged), …/merge with {}.
    QCoro::Task<void> sendFeedback(QString reviewId, QString instructions);
    QCoro::Task<void> requestConflictRepair(QString reviewId, QString instructions);
    QCoro::Task<void> mergePullRequest(QString reviewId);

    // The request paths, for tests and logs. Throw APIError::invalidURL as
    // described above.
    static QString listPath(const std::optional<QString> &repositoryId);
    static QString reviewPath(const QString &reviewId);

    static constexpr QStringView credentialMissingMessage =
        u"The GitHub preview credential could not be issued. Reconnect GitHub and try again.";

private:
    QCoro::Task<void> postAction(QString reviewId, QString action, QString instructions);
    QCoro::Task<void> postEmptyAction(QString reviewId, QString action);

    APIClient &m_client;
    std::shared_ptr<ReviewDetailRequestCoalescer> m_detailRequests;
};

} // namespace corvane
