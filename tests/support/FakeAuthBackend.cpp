/*
 * Answers the auth requests of a client under test from accounts, codes and sessions held in
 * memory. answer() is the handler for each request: it applies the configured outage, checks key,
 * path and method, then serves the endpoint. Accounts are keyed by email, pending codes by the
 * code itself, and sessions by refresh token. newCode() stores a challenge that token() later
 * checks against the verifier, and makeSession() records each token pair it hands out. Tests play
 * the browser and mailbox through authorize() and mailedCode(), and move the given clock to let
 * tokens expire.
 */
#include "support/FakeAuthBackend.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace corvane::testing {

namespace {

const QByteArray prefix = QByteArrayLiteral("/auth/v1/");

FakeReply jsonReply(int status, const QJsonObject &body)
{
    return FakeReply::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

const QByteArray apiVersionHeader = QByteArrayLiteral("X-Supabase-Api-Version");
const QByteArray apiVersion = QByteArrayLiteral("2024-01-01");

// The backend's error shape: the newer one for clients that ask for it.
FakeReply errorReply(const RecordedRequest &request, int status, const QString &code, const QString &message)
{
    // The two shapes use `code` differently. For a wrong password the newer one has `code` as the
    // text `invalid_credentials`; the older one has the number 400 there and puts the text in
    // `error_code`.
    if (request.header(apiVersionHeader) == apiVersion)
        return jsonReply(status, QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}});
    return jsonReply(status, QJsonObject{{QStringLiteral("code"), status},
                                         {QStringLiteral("error_code"), code},
                                         {QStringLiteral("msg"), message}});
}

// A missing query or key gives an empty string, so callers can't tell it from an empty value.
// Decoding is full, so a redirect address comes back as it was before percent-encoding.
QString queryValue(const RecordedRequest &request, const QString &key)
{
    const QUrlQuery query(QString::fromUtf8(request.query.value_or(QByteArray())));
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

qint64 seconds(std::chrono::system_clock::time_point instant)
{
    return std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
}

} // namespace

const QString FakeAuthBackend::publishableKey = QStringLiteral("sb_publishable_fake_key");

// The S256 method of PKCE: the SHA-256 digest in URL-safe base64 without padding. The 32 bytes
// give 43 characters; with the padding sign left on there would be 44, and no client's challenge
// would match.
QString pkceChallenge(const QString &verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

FakeAuthBackend::FakeAuthBackend(const ManualWallClock &clock) : m_clock(clock)
{
    // The handler captures `this`, so the object has to stay at its address for as long as the
    // service may call it.
    m_service.setHandler([this](const RecordedRequest &request) { return answer(request); });
}

// The email is the key, so adding the same address again replaces the account, with a new id
// unless one is passed.
QUuid FakeAuthBackend::addUser(const QString &email, const QString &password, bool confirmed,
                               std::optional<QUuid> id)
{
    const User user{.id = id.value_or(QUuid::createUuid()), .email = email, .password = password, .confirmed = confirmed};
    m_users.insert(email, user);
    return user.id;
}

// A linear search, since accounts are keyed by email while codes and sessions refer to them by id.
std::optional<FakeAuthBackend::User> FakeAuthBackend::userById(const QUuid &id) const
{
    for (const User &user : m_users) {
        if (user.id == id)
            return user;
    }
    return std::nullopt;
}

// The code is a fresh UUID and works as a key to the challenge, the account and the kind of flow.
// It stays valid until token() redeems it or a resent confirmation removes it.
QString FakeAuthBackend::newCode(const QString &challenge, const QUuid &userId, const QString &type)
{
    const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_flows.insert(code, Flow{.challenge = challenge, .userId = userId, .type = type});
    return code;
}

QJsonObject FakeAuthBackend::issueSession(const QUuid &userId, std::chrono::seconds lifetime)
{
    // Zero asks makeSession() for a session number of its own, not one carried over from a
    // refresh.
    return makeSession(userId, lifetime, 0);
}

// Each call makes one token pair and one entry. A non-zero `session` ties the pair to an earlier
// sign-in: if the counter reaches 5 on a password sign-in, the session is number 5; refreshing it
// may give `refresh-6`, still with session 5, so that logging out ends both.
QJsonObject FakeAuthBackend::makeSession(const QUuid &userId, std::chrono::seconds lifetime, int session)
{
    // Raised before use, because both tokens and possibly the session number are built from it,
    // and the refresh token is the key of the entry.
    ++m_counter;
    const QString accessToken = QStringLiteral("access-%1-%2").arg(m_counter).arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString refreshToken = QStringLiteral("refresh-%1").arg(m_counter);
    m_sessionsByRefreshToken.insert(refreshToken, IssuedSession{.userId = userId,
                                                                .accessToken = accessToken,
                                                                .expiresAt = m_clock.now() + lifetime,
                                                                .session = session != 0 ? session : m_counter});
    const std::optional<User> user = userById(userId);
    QJsonObject userObject{{QStringLiteral("id"), userId.toString(QUuid::WithoutBraces)},
                           {QStringLiteral("aud"), QStringLiteral("authenticated")},
                           {QStringLiteral("role"), QStringLiteral("authenticated")}};
    // An id without an account still gets a session, but its user object has no email.
    if (user)
        userObject.insert(QStringLiteral("email"), user->email);
    return QJsonObject{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_in"), static_cast<qint64>(lifetime.count())},
        {QStringLiteral("expires_at"), seconds(m_clock.now() + lifetime)},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("user"), userObject},
    };
}

FakeReply FakeAuthBackend::sessionReply(const QUuid &userId, int session)
{
    return jsonReply(200, makeSession(userId, tokenLifetime, session));
}

// Plays the browser's part of a GitHub sign-in without a request to the service. It returns the
// code that the redirect would carry, or nullopt when the address isn't this backend's authorize
// endpoint, the provider differs or the S256 challenge is missing. The method name may be in
// either case.
std::optional<QString> FakeAuthBackend::authorize(const QUrl &authorizeURL, const QString &email)
{
    if (authorizeURL.host() != url().host() || authorizeURL.port() != url().port()
        || authorizeURL.path() != QStringLiteral("/auth/v1/authorize"))
        return std::nullopt;
    const QUrlQuery query(authorizeURL);
    const QString challenge = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    if (query.queryItemValue(QStringLiteral("provider")) != QStringLiteral("github") || challenge.isEmpty()
        || query.queryItemValue(QStringLiteral("code_challenge_method")).toLower() != QStringLiteral("s256"))
        return std::nullopt;
    // A first sign-in creates the account, with an empty password; later ones reuse it and keep
    // its id.
    if (!m_users.contains(email))
        addUser(email, {});
    return newCode(challenge, m_users.value(email).id, QStringLiteral("oauth"));
}

std::optional<QString> FakeAuthBackend::mailedCode(const QString &email) const
{
    // Searched from the newest mail back, so after a resend the latest code is found. A mail with
    // an implicit link holds an empty code, which is returned as such and is not nullopt.
    for (auto it = m_mails.crbegin(); it != m_mails.crend(); ++it) {
        if (it->email == email)
            return it->code;
    }
    return std::nullopt;
}

QList<RecordedRequest> FakeAuthBackend::requests(const QString &endpoint, const QString &grantType) const
{
    QList<RecordedRequest> result;
    for (const RecordedRequest &request : m_service.requests()) {
        // The path must match exactly. The query is held apart from it, which is why the grant
        // type is compared separately.
        if (request.path != prefix + endpoint.toUtf8())
            continue;
        if (!grantType.isEmpty() && queryValue(request, QStringLiteral("grant_type")) != grantType)
            continue;
        result.append(request);
    }
    return result;
}

// Asks whether the access token was issued and not signed out. Neither its expiry nor a refresh
// made since then changes the answer.
bool FakeAuthBackend::isSignedIn(const QString &accessToken) const
{
    for (const IssuedSession &session : m_sessionsByRefreshToken) {
        if (session.accessToken == accessToken && !session.signedOut)
            return true;
    }
    return false;
}

std::optional<QUuid> FakeAuthBackend::signedInUser(const QString &accessToken) const
{
    for (const IssuedSession &session : m_sessionsByRefreshToken) {
        if (session.accessToken == accessToken && !session.signedOut)
            return session.userId;
    }
    return std::nullopt;
}

bool FakeAuthBackend::hasLiveSession(const QUuid &userId) const
{
    for (const IssuedSession &session : m_sessionsByRefreshToken) {
        // A refreshed entry no longer counts by itself, but the pair that replaced it does, so a
        // user stays live across a refresh until signed out.
        if (session.userId == userId && !session.signedOut && !session.refreshUsed)
            return true;
    }
    return false;
}

// Entries are marked and not removed, so a later refresh with one of their tokens is refused as
// signed out.
void FakeAuthBackend::revokeSessionsOf(const QUuid &userId)
{
    for (IssuedSession &session : m_sessionsByRefreshToken) {
        if (session.userId == userId)
            session.signedOut = true;
    }
}

FakeReply FakeAuthBackend::answer(const RecordedRequest &request)
{
    // Comes before the other checks, so an outage hits requests with a wrong key or path as well.
    // Zero closes the connection without a reply; another number becomes the HTTP status.
    if (outage) {
        if (*outage == 0)
            return FakeReply{.closeWithoutReply = true};
        return jsonReply(*outage, QJsonObject{{QStringLiteral("message"), QStringLiteral("upstream connect error")}});
    }
    // A request without the header is refused too, as an empty optional never equals the key.
    if (request.header("apikey") != publishableKey.toUtf8())
        return jsonReply(401, QJsonObject{{QStringLiteral("message"), QStringLiteral("Invalid API key")}});
    if (!request.path.startsWith(prefix))
        return errorReply(request, 404, QStringLiteral("not_found"), QStringLiteral("Not found"));

    const QString endpoint = QString::fromUtf8(request.path.mid(prefix.size()));
    // A body that is not a JSON object reads as an empty one, so its fields come out as empty
    // strings and the endpoint's own checks decide.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    if (request.method != "POST")
        return errorReply(request, 405, QStringLiteral("method_not_allowed"), QStringLiteral("Method not allowed"));

    if (endpoint == u"token") {
        const QString grantType = queryValue(request, QStringLiteral("grant_type"));
        // Returned before token() runs, so a preset answer leaves the refresh token unused and
        // gets no delay.
        if (grantType == u"refresh_token" && refreshAnswer)
            return *refreshAnswer;
        FakeReply reply = token(request, grantType, body);
        // Set after token() has done its work: the old refresh token is already spent while the
        // client still waits for the new one.
        if (grantType == u"refresh_token")
            reply.delay = refreshDelay;
        return reply;
    }
    if (endpoint == u"signup")
        return signUp(request, body);
    if (endpoint == u"resend") {
        const QString email = body.value(QStringLiteral("email")).toString();
        if (body.value(QStringLiteral("type")).toString() != u"signup" || !m_users.contains(email))
            return errorReply(request, 400, QStringLiteral("validation_failed"), QStringLiteral("Unable to resend"));
        // A new confirmation replaces the one mailed before, whose link stops
        // working. Without a code challenge the new link is an implicit-flow
        // one, carrying tokens.
        const QUuid userId = m_users.value(email).id;
        // Matches on the type as well as the user, so a recovery code mailed to the same person
        // still works.
        m_flows.removeIf([&userId](const auto &flow) { return flow.value().userId == userId && flow.value().type == u"signup"; });
        const QString challenge = body.value(QStringLiteral("code_challenge")).toString();
        const bool pkce = !challenge.isEmpty()
            && body.value(QStringLiteral("code_challenge_method")).toString().toLower() == u"s256";
        m_mails.append(Mail{.type = QStringLiteral("signup"),
                            .email = email,
                            .redirectTo = queryValue(request, QStringLiteral("redirect_to")),
                            .code = pkce ? newCode(challenge, userId, QStringLiteral("signup")) : QString(),
                            .implicitLink = !pkce});
        // Runs before the reply is returned, so a test's hook has the mail by the time the client
        // sees the answer.
        if (onMail)
            onMail(m_mails.constLast());
        return jsonReply(200, QJsonObject{});
    }
    if (endpoint == u"recover") {
        const QString email = body.value(QStringLiteral("email")).toString();
        // Unknown addresses get the same answer, so none can be probed.
        if (m_users.contains(email)) {
            m_mails.append(Mail{.type = QStringLiteral("recovery"),
                                .email = email,
                                .redirectTo = queryValue(request, QStringLiteral("redirect_to")),
                                .code = newCode(body.value(QStringLiteral("code_challenge")).toString(),
                                                m_users.value(email).id, QStringLiteral("recovery"))});
        }
        return jsonReply(200, QJsonObject{});
    }
    if (endpoint == u"logout") {
        const QByteArray authorization = request.header("Authorization").value_or(QByteArray());
        // Cuts off the seven characters of the scheme and its space. A missing header leaves an
        // empty token, which matches no session and ends in the 401 below.
        const QString accessToken = QString::fromUtf8(authorization.mid(qsizetype(sizeof("Bearer ") - 1)));
        for (const IssuedSession &session : std::as_const(m_sessionsByRefreshToken)) {
            if (session.accessToken != accessToken || session.signedOut)
                continue;
            // The token names the session only while it is valid.
            if (session.expiresAt <= m_clock.now())
                return errorReply(request, 403, QStringLiteral("bad_jwt"),
                                  QStringLiteral("invalid JWT: unable to parse or verify signature, token has invalid "
                                                 "claims: token is expired"));
            // Signs out each pair with the same session number, so tokens from before and after a
            // refresh end together, while the user's other sign-ins go on.
            const int revoked = session.session;
            for (IssuedSession &member : m_sessionsByRefreshToken) {
                if (member.session == revoked)
                    member.signedOut = true;
            }
            return FakeReply{.status = 204};
        }
        return errorReply(request, 401, QStringLiteral("bad_jwt"), QStringLiteral("invalid JWT"));
    }
    return errorReply(request, 404, QStringLiteral("not_found"), QStringLiteral("Not found"));
}

FakeReply FakeAuthBackend::token(const RecordedRequest &request, const QString &grantType, const QJsonObject &body)
{
    if (grantType == u"password") {
        const QString email = body.value(QStringLiteral("email")).toString();
        const auto user = m_users.constFind(email);
        // An unknown address and a wrong password get the same answer. That the account is
        // unconfirmed comes out after the password has matched.
        if (user == m_users.constEnd() || user->password != body.value(QStringLiteral("password")).toString())
            return errorReply(request, 400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
        if (!user->confirmed)
            return errorReply(request, 400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
        return sessionReply(user->id);
    }
    if (grantType == u"refresh_token") {
        const QString refreshToken = body.value(QStringLiteral("refresh_token")).toString();
        const auto session = m_sessionsByRefreshToken.find(refreshToken);
        if (refuseRefresh || session == m_sessionsByRefreshToken.end() || session->refreshUsed || session->signedOut)
            return errorReply(request, 400, QStringLiteral("refresh_token_not_found"),
                              QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        // Both values are copied first, because sessionReply() inserts into the same table and may
        // invalidate the iterator.
        const QUuid userId = session->userId;
        const int sessionNumber = session->session;
        session->refreshUsed = true; // rotated: each refresh token serves once
        return sessionReply(userId, sessionNumber);
    }
    if (grantType == u"pkce") {
        const QString code = body.value(QStringLiteral("auth_code")).toString();
        const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
        if (code.isEmpty() || verifier.isEmpty())
            return errorReply(request, 400, QStringLiteral("validation_failed"),
                              QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
        const auto flow = m_flows.constFind(code);
        if (flow == m_flows.constEnd())
            return errorReply(request, 404, QStringLiteral("flow_state_not_found"),
                              QStringLiteral("invalid flow state, no valid flow state found"));
        // A wrong verifier leaves the code in place, so a later request with the right one can
        // still redeem it.
        if (pkceChallenge(verifier) != flow->challenge)
            return errorReply(request, 403, QStringLiteral("bad_code_verifier"),
                              QStringLiteral("code challenge does not match previously saved code verifier"));
        // Copied before the removal, which invalidates `flow`. Once removed, the code is spent and
        // a second try gets the 404 above.
        const QUuid userId = flow->userId;
        m_flows.remove(code);
        // Redeeming a code confirms the account whatever the flow's type, so a recovery code also
        // opens the way to a later password sign-in.
        for (User &user : m_users) {
            if (user.id == userId)
                user.confirmed = true;
        }
        return sessionReply(userId);
    }
    return errorReply(request, 400, QStringLiteral("validation_failed"), QStringLiteral("unsupported_grant_type"));
}

// What happens next depends on `requireConfirmation`. Without it the account starts confirmed and
// the reply is a session; with it the reply describes the user but holds no tokens, and the client
// has to redeem the mailed code through token().
FakeReply FakeAuthBackend::signUp(const RecordedRequest &request, const QJsonObject &body)
{
    const QString email = body.value(QStringLiteral("email")).toString();
    // Checked before addUser(), which would otherwise replace the existing account and its
    // password.
    if (m_users.contains(email))
        return errorReply(request, 422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
    const QUuid id = addUser(email, body.value(QStringLiteral("password")).toString(), !requireConfirmation);
    if (!requireConfirmation)
        return sessionReply(id);
    m_mails.append(Mail{.type = QStringLiteral("signup"),
                        .email = email,
                        .redirectTo = queryValue(request, QStringLiteral("redirect_to")),
                        .code = newCode(body.value(QStringLiteral("code_challenge")).toString(), id,
                                        QStringLiteral("signup"))});
    if (onMail)
        onMail(m_mails.constLast());
    return jsonReply(200, QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces)},
                                      {QStringLiteral("aud"), QStringLiteral("authenticated")},
                                      {QStringLiteral("role"), QStringLiteral("authenticated")},
                                      {QStringLiteral("email"), email},
                                      {QStringLiteral("confirmation_sent_at"), QStringLiteral("2023-11-14T22:13:20Z")},
                                      {QStringLiteral("identities"), QJsonArray()}});
}

} // namespace corvane::testing
