#pragma once

#include "support/FakeService.h"
#include "support/ManualClocks.h"

#include "platform/Clock.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane::testing {

// A loopback fake of the hosted authentication backend, answering its REST
// endpoints under /auth/v1 with the backend's JSON shapes: the token
// endpoint's password, refresh-token and PKCE grants, sign-up, resend,
// recover and logout. Browser sign-ins and e-mail links are played by the
// test through authorize() and mailedCode(). Refresh tokens rotate: each is
// good for one renewal, and all of one sign-in's tokens form one session,
// which logout revokes. Refusals come in the error format of API version
// 2024-01-01 ({"code", "message"}) when the request asks for it, else in the
// older one ({"code": status, "error_code", "msg"}), as the backend does.
class FakeAuthBackend final {
public:
    static const QString publishableKey;

    // `clock` stamps the sessions' expiry; it must outlive the backend.
    explicit FakeAuthBackend(const ManualWallClock &clock);

    FakeService &service() { return m_service; }
    QUrl url() const { return m_service.baseURL(); }

    // Accounts. A new id unless one is given (the demo service keeps its
    // account's id fixed).
    QUuid addUser(const QString &email, const QString &password, bool confirmed = true,
                  std::optional<QUuid> id = std::nullopt);
    // Sign-up answers with the user alone, to be confirmed by mail.
    bool requireConfirmation = false;
    std::chrono::seconds tokenLifetime{3600};

    // Faults. `outage`: every request is answered with that status (503:
    // a backend in trouble) or, with 0, the connection is closed unanswered.
    std::optional<int> outage;
    std::chrono::milliseconds refreshDelay{0};
    // Refresh requests are refused as for a revoked session.
    bool refuseRefresh = false;
    // Every refresh request gets this answer instead (a gateway's 403, say).
    std::optional<FakeReply> refreshAnswer;

    // What the provider and the backend do once the user agreed in the
    // browser: the code that the callback link carries, or none when the
    // address is not an authorize address of this backend.
    std::optional<QString> authorize(const QUrl &authorizeURL, const QString &email = QStringLiteral("octocat@example.com"));

    struct Mail {
        QString type; // "signup" or "recovery"
        QString email;
        QString redirectTo;
        QString code; // the code its link returns with; empty for an implicit link
        // The link carries the session's tokens instead of a code: what the
        // backend sends when the request named no code challenge.
        bool implicitLink = false;
    };
    QList<Mail> mails() const { return m_mails; }
    // Told of each mail as it is sent (the demo service prints its link).
    std::function<void(const Mail &)> onMail;
    std::optional<QString> mailedCode(const QString &email) const;

    // A session made now for the user, in the backend's JSON shape, as if
    // handed out at an earlier sign-in.
    QJsonObject issueSession(const QUuid &userId, std::chrono::seconds lifetime);

    // Requests to one endpoint ("token", "signup", ...), optionally only
    // those of one grant type.
    QList<RecordedRequest> requests(const QString &endpoint, const QString &grantType = {}) const;
    // Access tokens that are valid (issued and not signed out).
    bool isSignedIn(const QString &accessToken) const;
    // The user whose valid access token it is.
    std::optional<QUuid> signedInUser(const QString &accessToken) const;
    // Whether the user holds a session that was not revoked and whose
    // newest refresh token still renews it.
    bool hasLiveSession(const QUuid &userId) const;
    // Ends every session of the user, as a sign-out on all devices would.
    void revokeSessionsOf(const QUuid &userId);

private:
    struct Flow {
        QString challenge;
        QUuid userId;
        QString type; // "signup", "recovery" or "oauth"
    };
    struct User {
        QUuid id;
        QString email;
        QString password;
        bool confirmed = true;
    };
    struct IssuedSession {
        QUuid userId;
        QString accessToken;
        std::chrono::system_clock::time_point expiresAt;
        int session = 0; // the sign-in it belongs to: renewals keep it
        bool refreshUsed = false;
        bool signedOut = false;
    };

    FakeReply answer(const RecordedRequest &request);
    FakeReply token(const RecordedRequest &request, const QString &grantType, const QJsonObject &body);
    FakeReply signUp(const RecordedRequest &request, const QJsonObject &body);
    FakeReply sessionReply(const QUuid &userId, int session = 0);
    QJsonObject makeSession(const QUuid &userId, std::chrono::seconds lifetime, int session);
    std::optional<User> userById(const QUuid &id) const;
    QString newCode(const QString &challenge, const QUuid &userId, const QString &type);

    const ManualWallClock &m_clock;
    FakeService m_service;
    QHash<QString, User> m_users; // by e-mail address
    QHash<QString, Flow> m_flows; // by code
    QHash<QString, IssuedSession> m_sessionsByRefreshToken;
    QList<Mail> m_mails;
    int m_counter = 0;
};

// The base64url SHA-256 of a code verifier, computed here on its own.
QString pkceChallenge(const QString &verifier);

} // namespace corvane::testing
