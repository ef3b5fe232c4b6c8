/*
 * Signs users in and out against a Supabase auth backend and keeps one session in memory and in
 * the keychain. The client's own requests go through send(), and a new sign-in reaches m_session
 * by way of commitSession() and writeSession(). Flows that return through a link keep a code
 * verifier with keepPendingFlow(), which sessionFromURL() later redeems. Since a co_await lets
 * other calls run, operations take a Generation token before waiting and compare it afterwards, so
 * that late results do not overwrite newer state. m_storageLock puts keychain access in sequence;
 * writers change memory before they wait for it.
 */
#include "AuthClient.h"

#include "AuthError.h"
#include "platform/Text.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "private/ReplyFailure.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QStringList>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <array>

namespace corvane {

namespace detail {

// The one browser sign-in waiting for its callback link.
class OAuthWaiter final : public QObject {
    Q_OBJECT
public:
    explicit OAuthWaiter(QString id) : flowId(std::move(id)) {}

    const QString flowId;
    // Set by whichever of succeed() and fail() comes first. From then on exactly one of session
    // and error is filled, which signInWithOAuth() relies on when it dereferences session.
    bool finished = false;
    std::optional<AuthSession> session;
    std::exception_ptr error;

    // A link, the expiry timer and a cancellation can all try to end the same wait. The first one
    // wins; later calls return without touching the result.
    void succeed(AuthSession value)
    {
        if (finished || abandoned)
            return;
        finished = true;
        session = std::move(value);
        notify();
    }

    void fail(std::exception_ptr failure)
    {
        if (finished || abandoned)
            return;
        finished = true;
        error = std::move(failure);
        notify();
    }

    // The client is going away: the waiting sign-in must never resume into it.
    void abandon() { abandoned = true; }

Q_SIGNALS:
    void done();

private:
    // The waiting sign-in resumes from the event loop, after the call that
    // ended it has finished its own work.
    void notify()
    {
        // The waiter is the timer's context object, so a waiter destroyed before the event loop
        // gets here drops the call. The flag is tested again because abandon() can come between
        // the ending and this callback.
        QTimer::singleShot(0, this, [this] {
            if (!abandoned)
                Q_EMIT done();
        });
    }

    // Once set, succeed() and fail() do nothing and done() is not emitted, so signInWithOAuth()
    // does not go on to use members of a destroyed client.
    bool abandoned = false;
};

} // namespace detail

namespace {

const QString codeChallengeMethod = QStringLiteral("s256");
const QString signUpType = QStringLiteral("signup");
// Limit, in graphemes, for texts taken from replies and callback links, which could otherwise be
// of any length.
constexpr qsizetype maximumMessageLength = 500;
// The version whose error format ({"code", "message"}) the client reads.
const QByteArray apiVersionHeader = QByteArrayLiteral("X-Supabase-Api-Version");
const QByteArray apiVersion = QByteArrayLiteral("2024-01-01");
// Sign-outs the record remembers; older ones are long replaced.
constexpr qsizetype maximumEndedSessions = 8;
constexpr qsizetype fingerprintSaltLength = 16;

// A value that would end its header line and start another.
bool breaksHeaderLine(const QString &value)
{
    return value.contains(u'\r') || value.contains(u'\n') || value.contains(QChar(u'\0'));
}

// Names one session without holding anything that could stand in for it.
QByteArray sessionFingerprint(const QString &refreshToken, const QByteArray &salt)
{
    // The salt is the HMAC key and the token the message. isEndedSession() repeats this
    // calculation with the stored salt, so a change of hash or argument order would make existing
    // records match nothing.
    return QMessageAuthenticationCode::hash(refreshToken.toUtf8(), salt, QCryptographicHash::Sha256);
}

// Code after the awaited reply may run while the reply is still emitting its finished signal, and
// Qt forbids deleting it there. deleteLater() leaves the deletion to the event loop.
struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

QString base64URL(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Twelve 32-bit words are 48 random bytes, and 48 / 3 * 4 gives 64 base64url characters without
// padding, within the 43 to 128 that PKCE allows for a verifier. The system generator is used
// because the verifier must not be predictable.
QString makeCodeVerifier()
{
    std::array<quint32, 12> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return base64URL(QByteArray(reinterpret_cast<const char *>(words.data()), sizeof(words)));
}

// Hashes the verifier's characters, not the bytes they encode, as PKCE's SHA-256 method requires.
// The 32-byte digest becomes 43 characters once the padding is left out.
QString codeChallenge(const QString &verifier)
{
    return base64URL(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

// A missing member, one that is not a string and a blank one all come back empty, so callers need
// a single isEmpty() test. A numeric "code", for example, is not taken for an error code.
QString stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? text::trimmed(value.toString()) : QString();
}

// The backend words its refusals as {"error_code", "msg"}, older versions as
// {"error", "error_description"}, its gateway as {"message"}.
AuthError errorFromReply(qint64 status, const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    // A body that is no JSON object, such as an HTML page from a proxy, still yields an error with
    // the status, only without a message.
    if (!document.isObject())
        return AuthError::api(status, {});
    const QJsonObject object = document.object();
    QString message;
    for (const QString &key : {QStringLiteral("msg"), QStringLiteral("message"), QStringLiteral("error_description")}) {
        message = stringMember(object, key);
        if (!message.isEmpty())
            break;
    }
    std::optional<QString> code;
    for (const QString &key : {QStringLiteral("error_code"), QStringLiteral("code")}) {
        if (const QString value = stringMember(object, key); !value.isEmpty()) {
            code = value;
            break;
        }
    }
    // The older "error" member fills whichever part is still missing. With "error" invalid_grant
    // and "error_description" Expired, the message is Expired and the code invalid_grant; with
    // "error" alone, invalid_grant becomes the message and the code stays unset.
    if (const QString error = stringMember(object, QStringLiteral("error")); !error.isEmpty()) {
        if (message.isEmpty())
            message = error;
        else if (!code)
            code = error;
    }
    return AuthError::api(status, text::graphemePrefix(message, maximumMessageLength), std::move(code));
}

// Gives nullopt both for text that is no JSON object and for an object AuthSession refuses, so
// loadSession() treats a damaged item like an empty store.
std::optional<AuthSession> decodeStoredSession(const QByteArray &data, AuthSession::Clock::time_point now)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return std::nullopt;
    try {
        return AuthSession::fromJSON(document.object(), now);
    } catch (const AuthError &) {
        // An unreadable item is as good as none; the next sign-in replaces it.
        return std::nullopt;
    }
}

// "/api//" becomes "/api" and "/" becomes empty. endpointURL() can therefore append its own slash,
// and sessionFromURL() can compare paths whatever slashes they end with.
QString pathWithoutTrailingSlashes(QString path)
{
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

const QString AuthClient::defaultStorageKey = QStringLiteral("corvane.auth.session");
const QString AuthClient::endedSessionsKey = QStringLiteral("corvane.auth.endedSessions");

// Without a network manager from the caller the client creates and owns one; one passed in is
// borrowed and must outlive the client. m_network reads m_ownNetwork, so the class must declare
// m_ownNetwork first, since members are initialised in declaration order.
AuthClient::AuthClient(AuthClientOptions options, DataProtectionKeychainStorage storage, UserDefaults &userDefaults,
                       UrlOpener &urlOpener, QNetworkAccessManager *network, AuthClientSettings settings,
                       QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_storage(std::move(storage))
    , m_userDefaults(userDefaults)
    , m_urlOpener(urlOpener)
    , m_ownNetwork(network ? nullptr : std::make_unique<QNetworkAccessManager>())
    , m_network(network ? network : m_ownNetwork.get())
    , m_settings(std::move(settings))
{
    if (m_options.storageKey.isEmpty())
        m_options.storageKey = defaultStorageKey;
    connect(&m_autoRefreshTimer, &QTimer::timeout, this, [this] { autoRefreshTick(); });
}

AuthClient::~AuthClient()
{
    m_autoRefreshTimer.stop();
    // The suspended signInWithOAuth() holds the waiter too, so the waiter can outlive the client
    // and has to be told that resuming is no longer allowed.
    if (m_browserWait)
        m_browserWait->abandon();
}

QString AuthClient::codeVerifierStorageKey() const
{
    return m_options.storageKey + QStringLiteral("-code-verifier");
}

// A base path of /base/ and the endpoint token give /base/auth/v1/token. Values are
// percent-encoded here, so "a+b&c" goes out as a%2Bb%26c, and StrictMode keeps those escapes as
// written. Keys are inserted unchanged and must need no encoding. With no pairs a null string is
// set, which leaves out the question mark as well.
QUrl AuthClient::endpointURL(const QString &endpoint, const Query &query) const
{
    QUrl url = m_options.url;
    url.setPath(pathWithoutTrailingSlashes(url.path()) + QStringLiteral("/auth/v1/") + endpoint);
    QStringList pairs;
    for (const auto &[key, value] : query)
        pairs.append(key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    url.setQuery(pairs.isEmpty() ? QString() : pairs.join(u'&'), QUrl::StrictMode);
    url.setFragment({});
    return url;
}

// Posts one JSON request and returns the reply's object. Failures differ by type: NetworkError
// when no usable HTTP answer came, AuthError when the backend refused or sent something
// unreadable. performRefresh() depends on this, because it ends the session on an AuthError whose
// endsSession() holds and not on a lost connection. The parameters are taken by value so that they
// live in the coroutine frame across the await.
QCoro::Task<QJsonObject> AuthClient::send(QString endpoint, Query query, QJsonObject body,
                                          std::optional<QString> bearer)
{
    // Checked before a request is built, so nothing is sent on failure. The exception gets the
    // field's label, not its value.
    if (breaksHeaderLine(m_options.publishableKey))
        throw AuthError::unsafeHeader(QStringLiteral("publishable key"));
    if (bearer && breaksHeaderLine(*bearer))
        throw AuthError::unsafeHeader(QStringLiteral("access token"));

    QNetworkRequest request(endpointURL(endpoint, query));
    request.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
    // Tokens and passwords go to the backend's own address and nowhere else.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader(QByteArrayLiteral("apikey"), m_options.publishableKey.toUtf8());
    request.setRawHeader(apiVersionHeader, apiVersion);
    request.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    if (bearer)
        request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + bearer->toUtf8());

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(
        m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    co_await reply.get();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An HTTP error status sets reply->error() as well, so transfer failures are singled out here
    // and refusals with a status go on to errorFromReply(). A reply with neither status nor error
    // is reported as ProtocolFailure.
    if (detail::isTransferFailure(reply->error()) || !statusAttribute.isValid()) {
        const QNetworkReply::NetworkError code =
            reply->error() == QNetworkReply::NoError ? QNetworkReply::ProtocolFailure : reply->error();
        throw NetworkError(code, detail::transferFailureDescription(*reply));
    }
    const qint64 status = statusAttribute.toLongLong();
    const QByteArray data = reply->readAll();
    // Redirects are not followed, so a 302 ends here too and becomes an AuthError.
    if (status < 200 || status > 299)
        throw errorFromReply(status, data);
    // A success without a body, as a 204 has, counts as an empty object and not as an invalid
    // reply.
    if (data.trimmed().isEmpty())
        co_return QJsonObject();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        throw AuthError::invalidResponse(QStringLiteral("the body is not a JSON object."));
    co_return document.object();
}

// Sessions

// Members are returned as copies: QCoro 0.8's co_return of a non-const
// lvalue moves from it.
QCoro::Task<std::optional<AuthSession>> AuthClient::loadSession()
{
    // Once loaded, memory is the authority and the keychain is not read again. Loaded with an
    // empty m_session means signed out, not unknown.
    if (m_sessionLoaded)
        co_return std::optional<AuthSession>(m_session);
    const Generation::Token generation = m_generation.current();
    const AsyncMutex::Lock lock = co_await m_storageLock.lock();
    // Another load may have finished while this one waited for the lock, so the flag is tested a
    // second time.
    if (m_sessionLoaded)
        co_return std::optional<AuthSession>(m_session);
    // A keychain error here passes to the caller with m_sessionLoaded still false. The next call
    // then reads again instead of taking the user for signed out.
    const std::optional<QByteArray> stored = co_await m_storage.retrieve(m_options.storageKey);
    std::optional<AuthSession> session = stored ? decodeStoredSession(*stored, now()) : std::nullopt;
    bool storeHoldsSession = true;
    if (session && isEndedSession(*session)) {
        // Signed out while the keychain would not let it go: it is deleted
        // now and never used.
        session.reset();
        try {
            co_await m_storage.remove(m_options.storageKey);
            forgetEndedSessions();
        } catch (const DataProtectionKeychainError &) {
            // Still recorded: the next load tries again.
            storeHoldsSession = false;
        }
    } else {
        // The item holds no session a sign-out ended, or none at all.
        forgetEndedSessions();
    }
    // A sign-in or sign-out while the store was read has set the session.
    if (m_generation.isCurrent(generation) && !m_sessionLoaded) {
        m_session = std::move(session);
        m_sessionLoaded = true;
        // Set when the ended session could not be removed above. signOut() reads this flag to
        // decide whether the item is known to hold the session in memory.
        m_storeMayDiffer = !storeHoldsSession;
    }
    co_return std::optional<AuthSession>(m_session);
}

QCoro::Task<std::optional<AuthSession>> AuthClient::storedSession()
{
    co_return co_await loadSession();
}

QCoro::Task<AuthSession> AuthClient::session()
{
    const std::optional<AuthSession> current = co_await loadSession();
    if (!current)
        throw AuthError::sessionMissing();
    // The session in memory is returned as it is while it satisfies the refresh margin. Otherwise
    // the caller waits for the shared renewal and receives its failures too.
    if (current->isValidFor(m_settings.refreshMargin, now()))
        co_return *current;
    // A named local: g++ 12 mishandles temporaries inside a co_await expression.
    QString refreshToken = current->refreshToken;
    co_return co_await refreshSession(std::move(refreshToken));
}

QCoro::Task<AuthSession> AuthClient::renewRefusedSession(QString refusedAccessToken)
{
    const std::optional<AuthSession> current = co_await loadSession();
    if (!current)
        throw AuthError::sessionMissing();
    // Two requests may both be refused with token A. The first call renews to token B; the second
    // still passes A, finds B in memory and returns it without another renewal.
    if (current->accessToken != refusedAccessToken)
        co_return *current;
    // A named local: g++ 12 mishandles temporaries inside a co_await expression.
    QString refreshToken = current->refreshToken;
    co_return co_await refreshSession(std::move(refreshToken));
}

QCoro::Task<void> AuthClient::endRefusedSession(QString refusedAccessToken)
{
    // Taken before the load, so that a sign-in or sign-out during it is noticed. A refusal of
    // token A says nothing about a session that by now carries token B, and that one is left
    // alone.
    const Generation::Token generation = m_generation.current();
    const std::optional<AuthSession> current = co_await loadSession();
    if (!current || current->accessToken != refusedAccessToken || !m_generation.isCurrent(generation))
        co_return;
    co_await discardSession();
    Q_EMIT sessionEnded();
}

// At most one renewal runs at a time; further callers join it and their own refreshToken goes
// unused. A renewal rotates the refresh token, so two in parallel would present the same token
// twice and the second could be refused, ending a session that was still good. The local copy lets
// this caller go on waiting for its renewal even if m_refresh is replaced meanwhile.
QCoro::Task<AuthSession> AuthClient::refreshSession(QString refreshToken)
{
    if (!m_refresh || m_refresh->isFinished())
        m_refresh.emplace(performRefresh(std::move(refreshToken), m_generation.current()));
    const SharedTask<AuthSession> refresh = *m_refresh;
    co_return co_await refresh.wait();
}

// Exchanges the refresh token for a new session and stores it, provided no sign-in or sign-out has
// advanced the generation since the start. A refusal that ends the session discards it and emits
// sessionEnded(). Other failures, such as a timeout, leave the session in place for a later
// attempt.
QCoro::Task<AuthSession> AuthClient::performRefresh(QString refreshToken, Generation::Token generation)
{
    QJsonObject reply;
    std::exception_ptr refusal;
    try {
        Query query{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
        QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
        reply = co_await send(QStringLiteral("token"), std::move(query), std::move(body));
    } catch (const AuthError &error) {
        if (!error.endsSession())
            throw;
        // co_await is not allowed inside a catch block, so the refusal is carried out of it and
        // dealt with below.
        refusal = std::current_exception();
    }
    if (refusal) {
        // The backend no longer accepts this session: it has ended. Unless a
        // sign-in or sign-out has replaced it meanwhile.
        if (m_generation.isCurrent(generation)) {
            co_await discardSession();
            Q_EMIT sessionEnded();
        }
        std::rethrow_exception(refusal);
    }

    AuthSession fresh = AuthSession::fromJSON(reply, now());
    if (!m_generation.isCurrent(generation)) {
        // Signed out or in while the renewal ran: the newer state stands. A
        // sign-out waiting for it logs out with its tokens, the newest.
        if (m_signOutAwaitsRenewal)
            m_overtakenRenewal = fresh;
        // Callers waiting for an overtaken renewal get the session that replaced theirs, or
        // sessionMissing after a sign-out.
        if (m_session)
            co_return AuthSession(*m_session);
        throw AuthError::sessionMissing();
    }
    // Memory comes first, so that callers see the new tokens while the keychain write still waits
    // for its lock. The generation is not advanced: a renewal continues the same sign-in, and
    // another sign-in begun before it can still commit.
    m_session = fresh;
    m_sessionLoaded = true;
    co_await writeSession(fresh, generation);
    co_return fresh;
}

// New sign-ins enter here. The caller's token dates from before its request; if it is stale,
// another sign-in or a sign-out came first and this result is dropped with CancellationError. No
// co_await stands between check and advance, so of two sign-ins racing with the same token the
// first to answer wins and the second is cancelled.
QCoro::Task<void> AuthClient::commitSession(AuthSession session, Generation::Token generation)
{
    if (!m_generation.isCurrent(generation))
        throw CancellationError();
    m_generation.advance();
    const Generation::Token committed = m_generation.current();
    m_session = session;
    m_sessionLoaded = true;
    co_await writeSession(std::move(session), committed);
}

// A keychain failure does not throw: the user stays signed in for this run, storageFailed()
// reports it, and m_storeMayDiffer notes that the item may still hold an older session.
QCoro::Task<void> AuthClient::writeSession(AuthSession session, Generation::Token generation)
{
    const AsyncMutex::Lock lock = co_await m_storageLock.lock();
    // The session may have changed while the lock was awaited; returning here keeps old tokens
    // from being written over the later state.
    if (!m_generation.isCurrent(generation))
        co_return;
    try {
        QByteArray data = QJsonDocument(session.toJSON()).toJson(QJsonDocument::Compact);
        co_await m_storage.store(m_options.storageKey, std::move(data));
        // Forgotten only once replaced: the item holds no ended session now.
        forgetEndedSessions();
        m_storeMayDiffer = false;
    } catch (const DataProtectionKeychainError &error) {
        m_storeMayDiffer = true;
        Q_EMIT storageFailed(error.errorDescription());
    }
}

// Ends the session locally without telling the backend, for callers whose session the backend has
// already refused. Advancing the generation makes renewals and sign-ins still under way stale.
QCoro::Task<void> AuthClient::discardSession()
{
    m_generation.advance();
    const Generation::Token generation = m_generation.current();
    m_session.reset();
    // Loaded with no session: loadSession() now answers "signed out" instead of reading the item
    // that is about to be removed.
    m_sessionLoaded = true;
    const AsyncMutex::Lock lock = co_await m_storageLock.lock();
    if (!m_generation.isCurrent(generation))
        co_return;
    try {
        co_await m_storage.remove(m_options.storageKey);
        m_storeMayDiffer = false;
    } catch (const DataProtectionKeychainError &error) {
        m_storeMayDiffer = true;
        Q_EMIT storageFailed(error.errorDescription());
    }
}

// Returns the last failure instead of throwing it, so that signOut() can carry on with its
// remaining steps. If the first try is refused and the second succeeds, failure has been reset in
// between and the result is nullopt. It takes no lock itself; the caller must hold m_storageLock.
QCoro::Task<std::optional<DataProtectionKeychainError>> AuthClient::removeStored(QString key)
{
    std::optional<DataProtectionKeychainError> failure;
    // A keychain that refused once may well let the second try through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        failure.reset();
        try {
            co_await m_storage.remove(key);
        } catch (const DataProtectionKeychainError &error) {
            failure = error;
        }
        if (!failure)
            break;
    }
    co_return failure;
}

// Ended sessions the keychain kept

QJsonArray AuthClient::endedSessions() const
{
    const std::optional<QString> record = m_userDefaults.string(endedSessionsKey);
    if (!record)
        return {};
    // Text that is not a JSON array gives an empty array, the same as having no record.
    return QJsonDocument::fromJson(record->toUtf8()).array();
}

bool AuthClient::endedSessionAwaitsRemoval() const
{
    return !endedSessions().isEmpty();
}

// The record does not hold refresh tokens, so the fingerprint is computed anew with each entry's
// salt and compared. Entries lacking salt or fingerprint match nothing, while an anyStoredSession
// entry matches whatever session the item holds.
bool AuthClient::isEndedSession(const AuthSession &session) const
{
    const QJsonArray entries = endedSessions();
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("anyStoredSession")).toBool())
            return true;
        const QByteArray salt = QByteArray::fromBase64(entry.value(QStringLiteral("salt")).toString().toLatin1());
        const QByteArray fingerprint =
            QByteArray::fromBase64(entry.value(QStringLiteral("fingerprint")).toString().toLatin1());
        if (!salt.isEmpty() && !fingerprint.isEmpty() && sessionFingerprint(session.refreshToken, salt) == fingerprint)
            return true;
    }
    return false;
}

void AuthClient::recordEndedSession(const std::optional<AuthSession> &session)
{
    QJsonObject entry;
    if (session) {
        // A fresh salt for each entry gives the same token a different fingerprint every time. It
        // is stored beside the fingerprint because the comparison needs it again.
        QByteArray salt(fingerprintSaltLength, Qt::Uninitialized);
        QRandomGenerator::system()->generate(salt.begin(), salt.end());
        entry.insert(QStringLiteral("salt"), QString::fromLatin1(salt.toBase64()));
        entry.insert(QStringLiteral("fingerprint"),
                     QString::fromLatin1(sessionFingerprint(session->refreshToken, salt).toBase64()));
    } else {
        // Which session the item holds is not known: whichever it is ended.
        entry.insert(QStringLiteral("anyStoredSession"), true);
    }
    QJsonArray entries = endedSessions();
    entries.append(entry);
    // New entries go to the end, so trimming starts at the front: with eight kept, a ninth pushes
    // out the oldest.
    while (entries.size() > maximumEndedSessions)
        entries.removeFirst();
    m_userDefaults.setValue(endedSessionsKey, QString::fromUtf8(QJsonDocument(entries).toJson(QJsonDocument::Compact)));
}

// To be called only once the item is known to hold no ended session. Clearing the record earlier
// would let a later load bring a signed-out session back.
void AuthClient::forgetEndedSessions()
{
    if (m_userDefaults.value(endedSessionsKey))
        m_userDefaults.remove(endedSessionsKey);
}

// Flows

AuthClient::PendingFlow AuthClient::makeFlow(FlowKind kind) const
{
    // A flow made here is not pending yet. It becomes so in keepPendingFlow(), which the e-mail
    // flows call only after the backend has accepted their request.
    return PendingFlow{.id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                       .kind = kind,
                       .codeVerifier = makeCodeVerifier(),
                       .startedAt = now()};
}

bool AuthClient::isPending(const PendingFlow &flow) const
{
    const std::chrono::milliseconds lifetime =
        flow.kind == FlowKind::browser ? m_settings.browserFlowLifetime : m_settings.emailFlowLifetime;
    // Strictly less than the lifetime: if that were ten minutes, a flow aged 9:59 would still
    // count and one aged exactly 10:00 would not.
    return now() - flow.startedAt < lifetime;
}

namespace {

// The position of a name must equal the numeric value of its FlowKind, because flowToJSON()
// indexes by the enum and flowFromJSON() casts the position back. The names are also stored, so
// renaming one makes saved flows unreadable.
const std::array<QStringView, 3> flowKindNames = {u"browser", u"signUp", u"recovery"};

} // namespace

QJsonObject AuthClient::flowToJSON(const PendingFlow &flow)
{
    // Whole seconds are stored, so a flow read back can seem almost a second older than it is:
    // 12:00:05.900 returns as 12:00:05.
    const auto startedAt = std::chrono::duration_cast<std::chrono::seconds>(flow.startedAt.time_since_epoch());
    return QJsonObject{
        {QStringLiteral("id"), flow.id},
        {QStringLiteral("flow"), flowKindNames.at(static_cast<size_t>(flow.kind)).toString()},
        {QStringLiteral("code_verifier"), flow.codeVerifier},
        {QStringLiteral("started_at"), static_cast<double>(startedAt.count())},
    };
}

std::optional<AuthClient::PendingFlow> AuthClient::flowFromJSON(const QByteArray &data)
{
    const QJsonObject object = QJsonDocument::fromJson(data).object();
    const auto kind = std::find(flowKindNames.begin(), flowKindNames.end(), object.value(QStringLiteral("flow")).toString());
    const QString id = object.value(QStringLiteral("id")).toString();
    const QString verifier = object.value(QStringLiteral("code_verifier")).toString();
    const QJsonValue startedAtValue = object.value(QStringLiteral("started_at"));
    // An instant the clock cannot hold makes the item unreadable.
    const std::optional<AuthSession::Clock::time_point> startedAt =
        startedAtValue.isDouble() ? AuthSession::instantFromSeconds(startedAtValue.toDouble()) : std::nullopt;
    // One bad member makes the whole item count as no flow, since a flow without its verifier or
    // start time could be neither redeemed nor checked for expiry.
    if (kind == flowKindNames.end() || id.isEmpty() || verifier.isEmpty() || !startedAt)
        return std::nullopt;
    return PendingFlow{
        .id = id,
        .kind = static_cast<FlowKind>(std::distance(flowKindNames.begin(), kind)),
        .codeVerifier = verifier,
        .startedAt = *startedAt,
    };
}

QCoro::Task<std::optional<AuthClient::PendingFlow>> AuthClient::loadPendingFlow()
{
    // Follows the pattern of loadSession() but with its own generation counter, so that a change
    // of session alone does not invalidate a flow being read.
    if (m_pendingFlowLoaded)
        co_return std::optional<PendingFlow>(m_pendingFlow);
    const Generation::Token generation = m_flowGeneration.current();
    const AsyncMutex::Lock lock = co_await m_storageLock.lock();
    if (m_pendingFlowLoaded)
        co_return std::optional<PendingFlow>(m_pendingFlow);
    const std::optional<QByteArray> stored = co_await m_storage.retrieve(codeVerifierStorageKey());
    std::optional<PendingFlow> flow = stored ? flowFromJSON(*stored) : std::nullopt;
    // A flow kept or discarded during the read has already set memory, and the older item must not
    // replace it.
    if (m_flowGeneration.isCurrent(generation) && !m_pendingFlowLoaded) {
        m_pendingFlow = std::move(flow);
        m_pendingFlowLoaded = true;
    }
    co_return std::optional<PendingFlow>(m_pendingFlow);
}

// There is a single slot, so this replaces whatever flow was pending. The flow counts in memory at
// once and a failed write is only reported. The stored copy is what lets a mail's link be redeemed
// after the app has been restarted.
QCoro::Task<void> AuthClient::keepPendingFlow(PendingFlow flow)
{
    m_flowGeneration.advance();
    const Generation::Token generation = m_flowGeneration.current();
    m_pendingFlow = flow;
    m_pendingFlowLoaded = true;
    const AsyncMutex::Lock lock = co_await m_storageLock.lock();
    if (!m_flowGeneration.isCurrent(generation))
        co_return;
    try {
        QByteArray data = QJsonDocument(flowToJSON(flow)).toJson(QJsonDocument::Compact);
        co_await m_storage.store(codeVerifierStorageKey(), std::move(data));
    } catch (const DataProtectionKeychainError &error) {
        Q_EMIT storageFailed(error.errorDescription());
    }
}

// Leaves a known flow with another id alone, so an operation that ends late does not remove the
// flow a newer one has started. When no flow is known the item is removed anyway, which also
// clears one that could not be read.
QCoro::Task<void> AuthClient::discardPendingFlow(QString id)
{
    std::optional<PendingFlow> flow;
    try {
        flow = co_await loadPendingFlow();
    } catch (const DataProtectionKeychainError &) {
        // Unreadable: removed below all the same.
    }
    if (flow && flow->id != id)
        co_return;
    m_flowGeneration.advance();
    const Generation::Token generation = m_flowGeneration.current();
    m_pendingFlow.reset();
    m_pendingFlowLoaded = true;
    const AsyncMutex::Lock lock = co_await m_storageLock.lock();
    if (!m_flowGeneration.isCurrent(generation))
        co_return;
    try {
        co_await m_storage.remove(codeVerifierStorageKey());
    } catch (const DataProtectionKeychainError &error) {
        Q_EMIT storageFailed(error.errorDescription());
    }
}

// The waiter is taken out of m_browserWait before it fails, so a later link no longer finds it
// there. Without a waiter nothing happens.
void AuthClient::endBrowserWait(std::exception_ptr error)
{
    if (const std::shared_ptr<detail::OAuthWaiter> waiter = std::exchange(m_browserWait, nullptr))
        waiter->fail(std::move(error));
}

// Flows with the backend

QCoro::Task<AuthSession> AuthClient::signInWithPassword(QString email, QString password,
                                                        std::optional<QString> captchaToken)
{
    // Taken before the request: a sign-out or another sign-in while the backend checks the
    // password makes commitSession() throw CancellationError instead of bringing this session in.
    const Generation::Token generation = m_generation.current();
    Query query{{QStringLiteral("grant_type"), QStringLiteral("password")}};
    QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    if (captchaToken)
        body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject{{QStringLiteral("captcha_token"), *captchaToken}});
    const QJsonObject reply = co_await send(QStringLiteral("token"), std::move(query), std::move(body));
    AuthSession session = AuthSession::fromJSON(reply, now());
    co_await commitSession(session, generation);
    co_return session;
}

// The sign-in spans two calls. This one opens the browser and suspends on an OAuthWaiter; the
// callback link reaches sessionFromURL(), which redeems the code, commits the session and wakes
// the waiter. Expiry, cancellation, a newer browser sign-in and signOut() can end the wait too,
// and then an exception is thrown from here.
QCoro::Task<AuthSession> AuthClient::signInWithOAuth(QString provider, QUrl redirectTo, QString scopes,
                                                     CancellationToken cancellation)
{
    cancellation.throwIfCancelled();
    const PendingFlow flow = makeFlow(FlowKind::browser);
    // Kept before the browser opens, because the link cannot be redeemed without the verifier. It
    // also precedes the end of the older wait: that sign-in then discards by its own id and leaves
    // the new flow alone.
    co_await keepPendingFlow(flow);
    // A newer browser sign-in replaces the one still waiting.
    endBrowserWait(std::make_exception_ptr(CancellationError()));
    const auto waiter = std::make_shared<detail::OAuthWaiter>(flow.id);
    m_browserWait = waiter;

    Query query{{QStringLiteral("provider"), provider},
                {QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded)}};
    if (!scopes.isEmpty())
        query.append({QStringLiteral("scopes"), scopes});
    query.append({QStringLiteral("code_challenge"), codeChallenge(flow.codeVerifier)});
    query.append({QStringLiteral("code_challenge_method"), codeChallengeMethod});
    if (!m_urlOpener.open(endpointURL(QStringLiteral("authorize"), query))) {
        if (m_browserWait == waiter)
            m_browserWait.reset();
        co_await discardPendingFlow(flow.id);
        throw AuthError::browserUnavailable();
    }

    QTimer expiry;
    expiry.setSingleShot(true);
    // The waiter is the context of this connection, so the connection ends with it and the
    // captured raw pointer does not keep it alive.
    QObject::connect(&expiry, &QTimer::timeout, waiter.get(),
                     [target = waiter.get()] { target->fail(std::make_exception_ptr(AuthError::flowExpired())); });
    expiry.start(m_settings.browserFlowLifetime);
    const QMetaObject::Connection cancelConnection = cancellation.onCancel(
        waiter.get(), [target = waiter.get()] { target->fail(std::make_exception_ptr(CancellationError())); });
    if (!waiter->finished)
        co_await qCoro(waiter.get(), &detail::OAuthWaiter::done);
    QObject::disconnect(cancelConnection);
    expiry.stop();
    // Another sign-in may have put its own waiter here during the wait; only this call's waiter
    // may be cleared.
    if (m_browserWait == waiter)
        m_browserWait.reset();

    if (waiter->error) {
        // The flow is over: a late link for it is refused.
        co_await discardPendingFlow(flow.id);
        std::rethrow_exception(waiter->error);
    }
    // Without an error the wait ended through succeed(), so session is set. sessionFromURL() has
    // already committed it and dropped the flow.
    co_return *waiter->session;
}

// The backend answers in one of two ways. With an access token in the reply the user is signed in
// at once and no flow is kept. Without one the address still has to be confirmed, and the flow is
// kept for the link in the mail.
QCoro::Task<AuthSignUpResponse> AuthClient::signUp(QString email, QString password, QUrl redirectTo,
                                                   QJsonObject data, std::optional<QString> captchaToken)
{
    const Generation::Token generation = m_generation.current();
    const PendingFlow flow = makeFlow(FlowKind::signUp);
    Query query{{QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded)}};
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("data"), data},
                     {QStringLiteral("code_challenge"), codeChallenge(flow.codeVerifier)},
                     {QStringLiteral("code_challenge_method"), codeChallengeMethod}};
    if (captchaToken)
        body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject{{QStringLiteral("captcha_token"), *captchaToken}});
    const QJsonObject reply = co_await send(QStringLiteral("signup"), std::move(query), std::move(body));

    if (reply.contains(QStringLiteral("access_token"))) {
        AuthSession session = AuthSession::fromJSON(reply, now());
        co_await commitSession(session, generation);
        // Copied out first, because session is moved into the response on the next line.
        AuthUser user = session.user;
        co_return AuthSignUpResponse{.session = std::move(session), .user = std::move(user)};
    }
    // The user may stand under "user" or be the reply itself. It is parsed before the flow is
    // kept, so a malformed reply leaves an earlier pending flow untouched.
    const QJsonValue nested = reply.value(QStringLiteral("user"));
    AuthUser user = AuthUser::fromJSON(nested.isObject() ? nested.toObject() : reply);
    // The confirmation link returns with a code for this flow.
    co_await keepPendingFlow(flow);
    co_return AuthSignUpResponse{.user = std::move(user)};
}

QCoro::Task<void> AuthClient::resendSignUpConfirmation(QString email, QUrl redirectTo,
                                                       std::optional<QString> captchaToken)
{
    // The new mail's link returns with a code for the sign-up flow still
    // pending, or for a new one when none is (the sign-up happened on another
    // device). Without a challenge the backend would mail a link with tokens
    // in it, which this app refuses, and the first link would stop working.
    std::optional<PendingFlow> pending;
    try {
        pending = co_await loadPendingFlow();
    } catch (const DataProtectionKeychainError &) {
        // Unreadable: a new flow takes its place.
    }
    // A pending sign-up flow is reused even when its lifetime has run out, since it starts again
    // below; the new challenge then matches the verifier already stored. A pending browser or
    // recovery flow is not reused, and is replaced once the request has succeeded.
    PendingFlow flow = pending && pending->kind == FlowKind::signUp ? *pending : makeFlow(FlowKind::signUp);

    Query query{{QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded)}};
    QJsonObject body{{QStringLiteral("type"), signUpType},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("code_challenge"), codeChallenge(flow.codeVerifier)},
                     {QStringLiteral("code_challenge_method"), codeChallengeMethod}};
    if (captchaToken)
        body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject{{QStringLiteral("captcha_token"), *captchaToken}});
    co_await send(QStringLiteral("resend"), std::move(query), std::move(body));

    // The flow's lifetime starts again with the new mail.
    flow.startedAt = now();
    co_await keepPendingFlow(std::move(flow));
}

QCoro::Task<void> AuthClient::resetPasswordForEmail(QString email, QUrl redirectTo, std::optional<QString> captchaToken)
{
    const PendingFlow flow = makeFlow(FlowKind::recovery);
    Query query{{QStringLiteral("redirect_to"), redirectTo.toString(QUrl::FullyEncoded)}};
    QJsonObject body{{QStringLiteral("email"), email},
                     {QStringLiteral("code_challenge"), codeChallenge(flow.codeVerifier)},
                     {QStringLiteral("code_challenge_method"), codeChallengeMethod}};
    if (captchaToken)
        body.insert(QStringLiteral("gotrue_meta_security"), QJsonObject{{QStringLiteral("captcha_token"), *captchaToken}});
    co_await send(QStringLiteral("recover"), std::move(query), std::move(body));
    // Kept after the request, so a refused one leaves an earlier flow in place. The mail's link
    // then leads to a session through sessionFromURL(), as with the other flows.
    co_await keepPendingFlow(flow);
}

// Turns a callback link into a session for browser, sign-up and recovery flows alike. Address,
// reported error, tokens, code and pending flow are checked in this order, and the exchange with
// the backend comes last, so a link that fails one of these checks sends nothing.
QCoro::Task<AuthSession> AuthClient::sessionFromURL(QUrl url)
{
    const Generation::Token generation = m_generation.current();
    const QUrl &redirect = m_options.redirectURL;
    // When neither URL names a port, both sides give -1 and agree. Trailing slashes do not count,
    // so /callback/ matches /callback.
    if (url.scheme() != redirect.scheme() || url.host() != redirect.host() || url.port() != redirect.port()
        || !url.userInfo().isEmpty()
        || pathWithoutTrailingSlashes(url.path()) != pathWithoutTrailingSlashes(redirect.path()))
        throw AuthError::invalidCallback(QStringLiteral("it is not this app's sign-in address."));

    // Links carry form-encoded values, where "+" stands for a space.
    const QUrlQuery query(url.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%20")));
    // QUrlQuery does not treat "+" as a space, so it is replaced while the text is still encoded.
    // A real plus arrives as %2B and is not affected: "a+b%2Bc" decodes to "a b+c".
    const QUrlQuery fragment(url.fragment(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%20")));
    // Values may arrive in the query or in the fragment; the query wins when both hold one.
    const auto item = [&query, &fragment](const QString &key) {
        const QString value = query.queryItemValue(key, QUrl::FullyDecoded);
        return value.isEmpty() ? fragment.queryItemValue(key, QUrl::FullyDecoded) : value;
    };

    const QString error = item(QStringLiteral("error"));
    const QString errorCode = item(QStringLiteral("error_code"));
    const QString errorDescription = item(QStringLiteral("error_description"));
    if (!error.isEmpty() || !errorCode.isEmpty() || !errorDescription.isEmpty()) {
        // With error=access_denied and error_description=Denied, the message is Denied and the
        // code access_denied. With error_code=otp_expired alone, that text serves as both.
        const QString message = !errorDescription.isEmpty() ? errorDescription : !error.isEmpty() ? error : errorCode;
        const QString code = !errorCode.isEmpty() ? errorCode : error;
        const AuthError failure =
            AuthError::linkError(text::graphemePrefix(message, maximumMessageLength),
                                 code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        // A browser sign-in ends with the failure its provider reported; an
        // e-mail flow stays, for the next mail's link.
        std::optional<PendingFlow> flow;
        try {
            flow = co_await loadPendingFlow();
        } catch (const DataProtectionKeychainError &) {
        }
        if (flow && flow->kind == FlowKind::browser) {
            endBrowserWait(std::make_exception_ptr(failure));
            co_await discardPendingFlow(flow->id);
        }
        throw failure;
    }

    // Tokens in a link have no tie to a flow this app started, whereas a code is redeemed together
    // with the stored verifier.
    for (const QString &secret : {QStringLiteral("access_token"), QStringLiteral("refresh_token")}) {
        if (query.hasQueryItem(secret) || fragment.hasQueryItem(secret))
            throw AuthError::invalidCallback(QStringLiteral("it carries tokens instead of a code."));
    }
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw AuthError::invalidCallback(QStringLiteral("it carries no code."));

    const std::optional<PendingFlow> flow = co_await loadPendingFlow();
    if (!flow)
        throw AuthError::invalidCallback(QStringLiteral("no sign-in started by this app is waiting for it."));
    if (!isPending(*flow)) {
        // The waiter may still be there if its own timer has not fired yet. Ending it here gives
        // signInWithOAuth() the same flowExpired error.
        if (flow->kind == FlowKind::browser)
            endBrowserWait(std::make_exception_ptr(AuthError::flowExpired()));
        co_await discardPendingFlow(flow->id);
        throw AuthError::invalidCallback(QStringLiteral("the sign-in it belongs to has expired."));
    }

    // A refused code leaves the flow pending: a forged link must not end the
    // sign-in the user is in the middle of.
    Query grant{{QStringLiteral("grant_type"), QStringLiteral("pkce")}};
    QJsonObject body{{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), flow->codeVerifier}};
    const QJsonObject reply = co_await send(QStringLiteral("token"), std::move(grant), std::move(body));
    AuthSession session = AuthSession::fromJSON(reply, now());
    // The session is committed before the flow is dropped and the waiter is woken last, so
    // signInWithOAuth() resumes after the session has been taken into memory and its flow removed.
    co_await commitSession(session, generation);
    co_await discardPendingFlow(flow->id);
    // A mail's link can be redeemed while a browser sign-in still waits. Comparing ids keeps that
    // waiter from being woken with another flow's session.
    if (m_browserWait && m_browserWait->flowId == flow->id) {
        const std::shared_ptr<detail::OAuthWaiter> waiter = std::exchange(m_browserWait, nullptr);
        waiter->succeed(session);
    }
    co_return session;
}

// Clears memory, then the keychain, then ends the session on the backend. A keychain refusal does
// not stop the backend step, and the first failure is rethrown at the end, so a caller that
// receives it is already signed out in memory.
QCoro::Task<void> AuthClient::signOut()
{
    // Makes work already under way stale at once. The second advance below does the same for work
    // begun while the session was loading.
    m_generation.advance();
    std::optional<AuthSession> current;
    try {
        current = co_await loadSession();
    } catch (const DataProtectionKeychainError &) {
        // Unreadable: nothing to tell the backend; the local state goes below.
    }
    // Whether the keychain item is known to hold this very session.
    const bool storedIsCurrent = current && !m_storeMayDiffer;
    // A renewal under way rotates the tokens: the backend takes only its.
    const std::optional<SharedTask<AuthSession>> renewal =
        m_refresh && !m_refresh->isFinished() ? m_refresh : std::nullopt;

    // The local state goes first and in every case; whatever was under way
    // finds a newer generation and writes nothing back.
    m_generation.advance();
    const Generation::Token generation = m_generation.current();
    m_flowGeneration.advance();
    const Generation::Token flowGeneration = m_flowGeneration.current();
    m_session.reset();
    m_sessionLoaded = true;
    m_pendingFlow.reset();
    m_pendingFlowLoaded = true;
    endBrowserWait(std::make_exception_ptr(CancellationError()));

    std::exception_ptr failure;
    {
        // Released at the end of this block. Holding it while awaiting the renewal below could
        // block for good, because the renewal may itself be waiting for this lock in
        // writeSession().
        const AsyncMutex::Lock lock = co_await m_storageLock.lock();
        // A sign-in that committed while the lock was awaited now owns the item, and deleting it
        // would lose the new session at the next start.
        if (m_generation.isCurrent(generation)) {
            // After a failed write, memory may hold session B while the item still holds A. A
            // fingerprint of B would not catch A at the next load, so unless the two are known to
            // agree, the record covers whichever session is stored.
            if (const std::optional<DataProtectionKeychainError> refused = co_await removeStored(m_options.storageKey)) {
                // So that no later load signs the user back in with it.
                recordEndedSession(storedIsCurrent ? current : std::nullopt);
                m_storeMayDiffer = true;
                failure = std::make_exception_ptr(*refused);
            } else {
                forgetEndedSessions();
                m_storeMayDiffer = false;
            }
        }
        // Checked against its own counter, because a new flow can have started without a new
        // session having been committed.
        if (m_flowGeneration.isCurrent(flowGeneration)) {
            const std::optional<DataProtectionKeychainError> refused = co_await removeStored(codeVerifierStorageKey());
            if (refused && !failure)
                failure = std::make_exception_ptr(*refused);
        }
    }

    if (renewal) {
        m_signOutAwaitsRenewal = true;
        try {
            co_await renewal->wait();
        } catch (...) {
            // Its waiters hear of it; here only its tokens matter.
        }
        m_signOutAwaitsRenewal = false;
        if (m_overtakenRenewal)
            current = std::exchange(m_overtakenRenewal, std::nullopt);
    }

    if (current) {
        try {
            co_await endOnBackend(std::move(*current));
        } catch (...) {
            // A keychain failure found earlier is kept, since it concerns what remains on this
            // device.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AuthClient::endOnBackend(AuthSession session)
{
    QString accessToken = session.accessToken;
    // Without a refresh token no renewal is possible, and the logout is tried with the access
    // token as it stands.
    if (!session.isValidFor(m_settings.refreshMargin, now()) && !session.refreshToken.isEmpty()) {
        // An expired access token no longer names the session, so the backend
        // would refuse the logout: renewed first, and the renewal is not kept.
        std::optional<QJsonObject> renewed;
        try {
            Query query{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
            QJsonObject body{{QStringLiteral("refresh_token"), session.refreshToken}};
            renewed = co_await send(QStringLiteral("token"), std::move(query), std::move(body));
        } catch (const AuthError &error) {
            // An AuthError that does not end the session leaves its state on the backend unknown.
            // It goes on to signOut(), which reports it unless the keychain failed first.
            if (!error.endsSession())
                throw;
        }
        // Refused: the backend has ended the session already.
        if (!renewed)
            co_return;
        accessToken = AuthSession::fromJSON(*renewed, now()).accessToken;
    }

    try {
        // The local scope ends this one session; the user's sessions on other devices stay signed
        // in.
        Query query{{QStringLiteral("scope"), QStringLiteral("local")}};
        co_await send(QStringLiteral("logout"), std::move(query), QJsonObject(), accessToken);
    } catch (const AuthError &error) {
        // The backend no longer knows the session: it has ended all the same.
        const bool alreadyEnded = error.kind() == AuthError::Kind::api
            && (error.status() == 401 || error.status() == 403 || error.status() == 404);
        // A 404 therefore counts as signed out, while a 500 is rethrown because the session may
        // still be live.
        if (!alreadyEnded)
            throw;
    }
}

// Automatic renewal

void AuthClient::startAutoRefresh()
{
    // Starting again while the timer runs changes nothing: the interval is not restarted and no
    // extra tick is made.
    if (!m_options.autoRefreshToken || m_autoRefreshTimer.isActive())
        return;
    m_autoRefreshTimer.start(m_settings.autoRefreshInterval);
    // The timer first fires after a full interval; this call covers a session that is already due
    // for renewal.
    autoRefreshTick();
}

// Stops further ticks. A renewal already under way is not interrupted and still stores its result.
void AuthClient::stopAutoRefresh()
{
    m_autoRefreshTimer.stop();
}

QCoro::Task<void> AuthClient::autoRefreshTick()
{
    // The timer keeps firing while a slow renewal is awaited; the flag makes those ticks return at
    // once.
    if (m_autoRefreshRunning)
        co_return;
    m_autoRefreshRunning = true;
    // The client may be destroyed during the await, and then there is no member left to reset at
    // the end.
    const QPointer<AuthClient> self(this);
    try {
        // Looks at memory alone: before the first load there is nothing to renew, and a tick does
        // not set off that load.
        if (m_sessionLoaded && m_session && !m_session->isValidFor(m_settings.refreshMargin, now())) {
            QString refreshToken = m_session->refreshToken;
            co_await refreshSession(std::move(refreshToken));
        }
    } catch (...) {
        // A failed renewal is tried again at the next tick; a refused one has
        // ended the session already.
    }
    if (self)
        m_autoRefreshRunning = false;
}

} // namespace corvane

#include "AuthClient.moc"
