#include "APIClient.h"

#include "GitHubDiagnostics.h"
#include "HTTPStatus.h"
#include "NativePerformanceLog.h"
#include "SessionProviding.h"
#include "platform/SpareBuffers.h"
#include "platform/SystemLog.h"
#include "private/ReplyFailure.h"
#include "private/SilenceLimit.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <algorithm>
#include <cstring>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace corvane {

namespace {

const QString defaultCaller = QStringLiteral("APIClient");

} // namespace

const QString APIClient::unsafeHeaderValueMessage =
    QStringLiteral("The request could not be sent because one of its values is not valid.");
const QString APIClient::replyTooLargeMessage = QStringLiteral("The service sent more than Corvane can show.");

namespace {

// Collects a reply's body as it arrives, up to a limit. Past the limit it
// aborts the reply and keeps nothing. Lives on the frame of the request,
// which outlives the reply's signals it listens to (finish() ends them).
class ReplyBody final {
public:
    // Every read, the head and (when `sending`) each part of the request's
    // body that goes out count as the transfer being heard.
    ReplyBody(QNetworkReply &reply, qint64 limit, detail::SilenceLimit::Transfer &transfer, bool sending)
        : m_reply(reply)
        , m_limit(limit)
        , m_transfer(transfer)
    {
        m_readyRead = QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [this] { take(); });
        m_head = QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [this] { checkAnnouncedLength(); });
        if (sending) {
            m_sent = QObject::connect(&reply, &QNetworkReply::uploadProgress, &reply,
                                      [this](qint64, qint64) { m_transfer.heard(); });
        }
    }
    ~ReplyBody() { disconnect(); }
    ReplyBody(const ReplyBody &) = delete;
    ReplyBody &operator=(const ReplyBody &) = delete;

    void finish()
    {
        disconnect();
        if (m_tooLarge)
            return;
        take();
        pad();
    }
    bool isTooLarge() const { return m_tooLarge; }
    const QByteArray &data() const { return m_data; }

    // The body's buffer is kept for the next large reply (a polled list
    // comes back at about the same size); one larger than any list reply
    // goes back to the system, not only to the allocator, which would
    // otherwise keep it for good.
    void release()
    {
        const bool large = m_data.capacity() >= releaseThreshold;
        spareBuffers::giveBack(std::move(m_data));
        m_data = QByteArray();
#ifdef __GLIBC__
        if (large)
            malloc_trim(0);
#else
        Q_UNUSED(large);
#endif
    }

private:
    static constexpr qsizetype releaseThreshold = qsizetype(32) << 20;

    void disconnect()
    {
        QObject::disconnect(m_readyRead);
        QObject::disconnect(m_head);
        QObject::disconnect(m_sent);
    }
    void take()
    {
        m_transfer.heard();
        if (m_tooLarge)
            return;
        const qint64 available = m_reply.bytesAvailable();
        if (available <= 0)
            return;
        if (qint64(m_data.size()) + available > m_limit) {
            refuse();
            return;
        }
        // Straight into the body, which the announced length has usually
        // sized already: one copy of each byte and no regrowth.
        const qsizetype at = m_data.size();
        if (m_data.capacity() == 0)
            reserve(available);
        m_data.resize(at + qsizetype(available));
        const qint64 read = m_reply.read(m_data.data() + at, available);
        m_data.truncate(at + qsizetype(std::max<qint64>(read, 0)));
    }
    void checkAnnouncedLength()
    {
        m_transfer.heard();
        bool known = false;
        const qint64 announced = m_reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (!known || announced <= 0)
            return;
        if (announced > m_limit)
            refuse();
        else if (m_data.isEmpty())
            reserve(announced);
    }
    void reserve(qint64 size)
    {
        m_data = spareBuffers::take(qsizetype(size) + replyPadding);
        m_data.truncate(0);
    }
    // The zero bytes after the body that decoders are promised.
    void pad()
    {
        const qsizetype size = m_data.size();
        if (m_data.capacity() - size < replyPadding)
            m_data.reserve(size + replyPadding);
        std::memset(m_data.data() + size, 0, size_t(replyPadding));
    }
    void refuse()
    {
        m_tooLarge = true;
        m_data = QByteArray();
        disconnect();
        m_reply.abort();
    }

    QNetworkReply &m_reply;
    qint64 m_limit;
    detail::SilenceLimit::Transfer &m_transfer;
    QByteArray m_data;
    bool m_tooLarge = false;
    QMetaObject::Connection m_readyRead;
    QMetaObject::Connection m_head;
    QMetaObject::Connection m_sent;
};

struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

QString stripSlashes(QString text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u'/')
        ++start;
    qsizetype end = text.size();
    while (end > start && text.at(end - 1) == u'/')
        --end;
    return text.mid(start, end - start);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool hasValidEscapes(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != u'%')
            continue;
        if (i + 2 >= text.size() || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2)))
            return false;
        i += 2;
    }
    return true;
}

// A header value goes out as it is: a CR or LF would end its line and start
// a header of the value's choosing, and a NUL would cut it short.
QByteArray headerValue(QByteArray value)
{
    for (const char c : std::as_const(value)) {
        if (c == '\r' || c == '\n' || c == '\0')
            throw APIError::configuration(APIClient::unsafeHeaderValueMessage);
    }
    return value;
}

QByteArray headerValue(const QString &value)
{
    return headerValue(value.toUtf8());
}

// RFC 9110 token characters.
bool isTokenCharacter(QChar c)
{
    if (c.unicode() > 0x7E)
        return false;
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || QStringView(u"!#$%&'*+-.^_`|~").contains(c);
}

// "type/subtype" and nothing else: no parameters, no white space.
bool isPlainMediaType(QStringView mimeType)
{
    const qsizetype slash = mimeType.indexOf(u'/');
    if (slash <= 0 || slash == mimeType.size() - 1)
        return false;
    for (qsizetype i = 0; i < mimeType.size(); ++i) {
        if (i != slash && !isTokenCharacter(mimeType.at(i)))
            return false;
    }
    return true;
}

// Statuses Qt follows on the same reply (to the same origin), fails the
// reply over (to another), or, without a Location, finishes as they are. Until
// one of these happens their head is not the final one. While Qt follows,
// the status stays that of the redirect and its headers are already gone.
bool isRedirect(int status)
{
    switch (status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return true;
    default:
        return false;
    }
}

// The body of a request that changes something (an empty one when it has
// none), which Qt cannot rewind before an answer came. Qt's HTTP channel
// sends a request again by itself when its connection closes before the
// reply begins, and the service may have acted by then; to send it again it
// must rewind the body, and when it cannot, the request fails instead
// (ContentReSendError) and the caller's own handling of a lost reply decides.
class SingleSendBody final : public QIODevice {
public:
    explicit SingleSendBody(QByteArray data)
        : m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }

    qint64 size() const override { return m_data.size(); }
    // Only to send the body on to where a redirect leads (Qt follows one on
    // the same reply): the service has answered it and done nothing with it.
    bool reset() override
    {
        const auto *reply = qobject_cast<const QNetworkReply *>(parent());
        const QVariant status = reply ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute) : QVariant();
        return status.isValid() && isRedirect(status.toInt()) && QIODevice::reset();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = std::min(maxSize, qint64(m_data.size()) - pos());
        if (count <= 0)
            return 0;
        std::memcpy(data, m_data.constData() + pos(), size_t(count));
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_data;
};

// Only a read may be sent twice: every other request carries a body that
// cannot be sent again (see SingleSendBody), which the reply owns.
QNetworkReply *startReply(QNetworkAccessManager &network, const QNetworkRequest &request, const QByteArray &method,
                          const std::optional<QByteArray> &body)
{
    if (method == "GET" && !body)
        return network.get(request);
    auto *device = new SingleSendBody(body.value_or(QByteArray()));
    QNetworkReply *reply = nullptr;
    if (method == "POST")
        reply = network.post(request, device);
    else if (method == "PUT")
        reply = network.put(request, device);
    else
        reply = network.sendCustomRequest(request, method, device);
    device->setParent(reply);
    return reply;
}

} // namespace

APIClient::APIClient(APIConfiguration configuration, QNetworkAccessManager *network,
                     SessionProviding *sessionProvider, Settings settings)
    : m_configuration(std::move(configuration))
    , m_ownNetwork(network ? nullptr : std::make_unique<QNetworkAccessManager>())
    , m_network(network ? network : m_ownNetwork.get())
    , m_sessionProvider(sessionProvider)
    , m_settings(settings)
    , m_silenceLimit(std::make_shared<detail::SilenceLimit>(settings.timeout, settings.totalTimeout))
{
    if (m_ownNetwork)
        m_ownNetwork->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

APIClient::~APIClient() = default;

APIRequest APIClient::bodiless(QString path, QByteArray method, RequestOptions options)
{
    return APIRequest{.path = std::move(path),
                      .method = std::move(method),
                      .workspaceId = std::move(options.workspaceId),
                      .caller = std::move(options.caller),
                      .cancellation = std::move(options.cancellation)};
}

QString APIClient::makeIdentifier()
{
    return QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper());
}

QString APIClient::makeBoundary()
{
    return QStringLiteral("CorvaneBoundary-") + makeIdentifier();
}

namespace {

// The escaping browsers use for names in form-data headers.
QByteArray headerSafeName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

} // namespace

QByteArray APIClient::multipartBody(const QString &boundary, const QMap<QString, QString> &fields,
                                    const QList<MultipartFile> &files)
{
    const QByteArray crlf = QByteArrayLiteral("\r\n");
    const QByteArray delimiter = "--" + boundary.toUtf8() + crlf;
    qsizetype size = delimiter.size() + 8;
    for (const MultipartFile &file : files)
        size += file.data.size() + 256;
    QByteArray body;
    body.reserve(size);
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"" + headerSafeName(it.key()) + "\"" + crlf + crlf;
        body += it.value().toUtf8() + crlf;
    }
    for (const MultipartFile &file : files) {
        body += delimiter;
        body += "Content-Disposition: form-data; name=\"" + headerSafeName(file.fieldName) + "\"; filename=\""
            + headerSafeName(file.filename) + "\"" + crlf;
        if (isPlainMediaType(file.mimeType))
            body += "Content-Type: " + file.mimeType.toUtf8() + crlf;
        body += crlf;
        body += file.data;
        body += crlf;
    }
    body += "--" + boundary.toUtf8() + "--" + crlf;
    return body;
}

QString APIClient::queryValue(const QString &value)
{
    if (!QStringView(value).isValidUtf16())
        throw APIError::invalidURL();
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString APIClient::pathSegment(const QString &id)
{
    // An unpaired surrogate has no UTF-8 form: it would go out as "?", the
    // segment of another id.
    if (id.isEmpty() || id == u"." || id == u".." || !QStringView(id).isValidUtf16())
        throw APIError::invalidURL();
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QUrl APIClient::makeURL(const QString &path) const
{
    return address(path).url;
}

APIClient::Address APIClient::address(const QString &path) const
{
    // Polls ask for the same few addresses over and over.
    const auto known = m_addresses.constFind(path);
    if (known != m_addresses.cend())
        return *known;
    Address made;
    made.url = buildURL(path);
    made.path = made.url.path(QUrl::FullyEncoded);
    if (m_addresses.size() >= rememberedValues)
        m_addresses.clear();
    m_addresses.insert(path, made);
    return made;
}

QByteArray APIClient::headerBytes(const QString &text) const
{
    const auto known = m_headerBytes.constFind(text);
    if (known != m_headerBytes.cend())
        return *known;
    QByteArray bytes = headerValue(text);
    if (m_headerBytes.size() >= rememberedValues)
        m_headerBytes.clear();
    m_headerBytes.insert(text, bytes);
    return bytes;
}

QByteArray APIClient::authorization(const QString &token) const
{
    if (token != m_bearerToken || m_authorization.isEmpty()) {
        m_authorization = "Bearer " + headerValue(token);
        m_bearerToken = token;
    }
    return m_authorization;
}

QUrl APIClient::buildURL(const QString &path) const
{
    const qsizetype mark = path.indexOf(u'?');
    const QString endpoint = mark < 0 ? path : path.left(mark);
    const std::optional<QString> query = mark < 0 ? std::nullopt : std::optional(path.mid(mark + 1));

    const QUrl &base = m_configuration.baseURL;
    if (!base.isValid())
        throw APIError::invalidURL();
    // In tolerant mode one stray "%" makes Qt encode every escape of the
    // path again, so the request would address another path.
    if (!hasValidEscapes(endpoint))
        throw APIError::invalidURL();

    // The base path stays in its encoded form so that the escapes of both
    // parts survive the join unchanged.
    QStringList segments;
    for (const QString &part : {stripSlashes(base.path(QUrl::FullyEncoded)), stripSlashes(endpoint)}) {
        if (!part.isEmpty())
            segments.append(part);
    }

    QUrl url = base;
    url.setPath(u'/' + segments.join(u'/'), QUrl::TolerantMode);
    if (query) {
        if (!hasValidEscapes(*query))
            throw APIError::invalidURL();
        // An empty, non-null query keeps the "?" at the end of the address.
        url.setQuery(query->isNull() ? QStringLiteral("") : *query, QUrl::TolerantMode);
    }
    if (!url.isValid())
        throw APIError::invalidURL();
    // Qt normalises the path once more when it writes the request line, and
    // wrongly drops a segment of "." and one character (".b") there; "%2E"
    // cannot prevent that, since QUrl decodes it. A path that would not go
    // out as built addresses something else, so it is refused.
    // Only a "." can make a dot segment, and QUrl decodes "%2E" into one.
    const QString built = url.path(QUrl::FullyEncoded);
    if ((built.contains(u'.') || built.contains(u'%'))
        && url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded) != built)
        throw APIError::invalidURL();
    return url;
}

APIError APIClient::httpError(qint64 statusCode, const QByteArray &data)
{
    std::optional<QString> message;
    std::optional<QString> code;
    bool decoded = false;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject payload = document.object();
        const QJsonValue error = payload.value(u"error");
        const QJsonValue codeValue = payload.value(u"code");
        const auto textOrNull = [](const QJsonValue &value) {
            return value.isUndefined() || value.isNull() || value.isString();
        };
        if (textOrNull(error) && textOrNull(codeValue)) {
            decoded = true;
            if (error.isString()) {
                const QString trimmed = error.toString().trimmed();
                if (!trimmed.isEmpty())
                    message = trimmed;
            }
            if (codeValue.isString())
                code = codeValue.toString();
        }
    }
    return APIError::http(statusCode, message.value_or(httpReasonPhrase(statusCode)), decoded ? code : std::nullopt);
}

QCoro::Task<std::optional<QString>> APIClient::addSessionHeaders(QNetworkRequest &request,
                                                                 std::optional<QString> pollTickId,
                                                                 std::optional<QString> workspaceId,
                                                                 std::optional<QString> *sentToken)
{
    if (m_sessionProvider) {
        const std::optional<QString> token = co_await m_sessionProvider->accessToken(std::move(pollTickId));
        if (token && !token->isEmpty()) {
            request.setRawHeader(QByteArrayLiteral("Authorization"), authorization(*token));
            if (sentToken)
                *sentToken = token;
        }
        std::optional<QString> sessionWorkspace = co_await m_sessionProvider->workspaceId();
        if (!workspaceId)
            workspaceId = std::move(sessionWorkspace);
    }
    if (workspaceId && !workspaceId->isEmpty())
        request.setRawHeader(QByteArrayLiteral("x-workspace-id"), headerBytes(*workspaceId));
    co_return workspaceId;
}

namespace {

namespace log = NativePerformanceLog;

// What the log records of one request name, and their writing. The trace
// only names the records, so a new one is made only while they are written.
class RequestLog final {
public:
    RequestLog(const APIRequest &request, QString encodedPath)
        : trace(request.pollTickId.value_or(QString()))
        , caller(request.caller.value_or(defaultCaller))
        , method(methodName(request.method))
        , path(std::move(encodedPath))
        , workspaceId(request.workspaceId)
        , diagnostic(GitHubDiagnostics::isDiagnosticPath(path))
    {
        traceOnce();
    }

    void start()
    {
        log::apiStart(trace, method, path, caller);
        startedAt = log::Clock::now();
    }
    void startDiagnostic(std::optional<QString> user)
    {
        userId = std::move(user);
        diagnosticStarted = true;
        log::gitHubOAuthAPIStart(method, path, userId, workspaceId);
    }
    void finish(const QString &outcome, std::optional<qint64> status = std::nullopt,
                const std::optional<QString> &summary = std::nullopt)
    {
        if (diagnosticStarted)
            log::gitHubOAuthAPIFinish(method, path, userId, workspaceId, status, outcome, summary);
        traceOnce();
        log::apiFinish(trace, method, path, startedAt, outcome, caller, status);
    }

    QString trace;
    const QString caller;
    const QString method;
    const QString path;
    std::optional<QString> workspaceId;
    std::optional<QString> userId;
    const bool diagnostic;
    log::Instant startedAt{};

private:
    static QString methodName(const QByteArray &method)
    {
        static const QString common[] = {QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("PATCH"),
                                         QStringLiteral("PUT"), QStringLiteral("DELETE")};
        for (const QString &name : common) {
            if (QLatin1StringView(method) == name)
                return name;
        }
        return QString::fromLatin1(method);
    }

    bool diagnosticStarted = false;

    void traceOnce()
    {
        if (trace.isNull() && log::logger().isEnabled(LogLevel::Debug))
            trace = APIClient::makeIdentifier();
    }
};

// Everything after the reply finished: its outcome judged, logged and
// thrown, or the body decoded. Not a part of the coroutine, whose frame
// (allocated for each request) stays small this way.
void judge(QNetworkReply &reply, ReplyBody &body, RequestLog &record, bool cancelled,
           const std::function<void(const QByteArray &)> &decode)
{
    body.finish();
    if (body.isTooLarge()) {
        record.finish(QStringLiteral("reply-too-large"));
        throw APIError::configuration(APIClient::replyTooLargeMessage);
    }

    const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (cancelled || detail::isTransferFailure(reply.error())
        || (!statusAttribute.isValid() && reply.error() != QNetworkReply::NoError)) {
        record.finish(QStringLiteral("transport-error"));
        if (cancelled)
            throw CancellationError();
        throw APIError::transport(detail::transferFailureDescription(reply));
    }

    std::optional<qint64> status;
    std::optional<QString> summary;
    try {
        if (!statusAttribute.isValid())
            throw APIError::invalidResponse();
        status = statusAttribute.toLongLong();
        if (record.diagnostic)
            summary = GitHubDiagnostics::replySummary(record.path, *status, body.data());
        if (*status < 200 || *status > 299)
            throw APIClient::httpError(*status, body.data());
        try {
            decode(body.data());
            body.release();
        } catch (const JSONDecodingError &error) {
            body.release();
            record.finish(QStringLiteral("decode-failed"), status, summary);
            throw APIError::decoding(error.errorDescription());
        }
    } catch (const APIError &error) {
        record.finish(error.kind() == APIError::Kind::http ? QStringLiteral("http-error") : QStringLiteral("api-error"),
                      status, summary);
        throw;
    }
    record.finish(QStringLiteral("success"), status, summary);
}

} // namespace

namespace {

// The service refused the session's token: its renewal may help.
bool refusesToken(const APIError &error, const std::optional<QString> &sentToken)
{
    return error.kind() == APIError::Kind::http && error.statusCode() == 401 && sentToken;
}

} // namespace

QCoro::Task<void> APIClient::perform(APIRequest request, BodyDecoder decode)
{
    // A request ends on its own after its client is gone (and the session
    // with it): from then on its answer stands and neither is asked anything.
    const std::weak_ptr<const bool> clientAlive = m_alive;
    std::optional<QString> sentToken;
    std::exception_ptr refusal;
    try {
        co_await sendOnce(request, decode, sentToken);
        co_return;
    } catch (const APIError &error) {
        if (clientAlive.expired() || !m_sessionProvider || !refusesToken(error, sentToken))
            throw;
        refusal = std::current_exception();
    }

    // A 401 says the service did nothing with the request, so it may go once
    // more, with the token the session renews (or already renewed) for it.
    const std::optional<QString> renewed = co_await m_sessionProvider->renewRefusedToken(*sentToken);
    if (clientAlive.expired() || !renewed || renewed->isEmpty() || *renewed == *sentToken)
        std::rethrow_exception(refusal);
    sentToken.reset();
    try {
        co_await sendOnce(request, decode, sentToken);
        co_return;
    } catch (const APIError &error) {
        if (!refusesToken(error, sentToken))
            throw;
        refusal = std::current_exception();
    }
    // Refused with a token just renewed for it: the session is over.
    if (!clientAlive.expired())
        co_await m_sessionProvider->endRefusedSession(*sentToken);
    std::rethrow_exception(refusal);
}

QCoro::Task<void> APIClient::sendOnce(const APIRequest &request, const BodyDecoder &decode,
                                      std::optional<QString> &sentToken)
{
    Address target = address(request.path);
    RequestLog record(request, std::move(target.path));

    QNetworkRequest networkRequest(target.url);
    // The bearer token must never follow a redirect to another origin. The
    // manager's own policy says so already unless it was given to this client
    // with another.
    if (m_network->redirectPolicy() != QNetworkRequest::SameOriginRedirectPolicy) {
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::SameOriginRedirectPolicy);
    }
    // Like an unusable URL, a caller's unusable value fails before any record.
    networkRequest.setRawHeader(QByteArrayLiteral("x-corvane-caller"), headerBytes(record.caller));
    if (request.pollTickId) {
        networkRequest.setRawHeader(QByteArrayLiteral("x-corvane-request-id"), makeIdentifier().toUtf8());
        networkRequest.setRawHeader(QByteArrayLiteral("x-corvane-poll-tick-id"), headerValue(*request.pollTickId));
        networkRequest.setRawHeader(QByteArrayLiteral("x-corvane-poll-trace"), QByteArrayLiteral("1"));
    }

    record.start();
    try {
        networkRequest.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
        if (request.body) {
            networkRequest.setRawHeader(
                QByteArrayLiteral("Content-Type"),
                headerValue(request.contentType.value_or(QByteArrayLiteral("application/octet-stream"))));
        }
        record.workspaceId =
            co_await addSessionHeaders(networkRequest, request.pollTickId, record.workspaceId, &sentToken);
    } catch (const APIError &) {
        record.finish(QStringLiteral("api-error"));
        throw;
    }

    if (record.diagnostic) {
        std::optional<QString> userId;
        if (m_sessionProvider)
            userId = co_await m_sessionProvider->currentUserId();
        record.startDiagnostic(std::move(userId));
    }

    std::unique_ptr<QNetworkReply, DeleteLater> reply(startReply(*m_network, networkRequest, request.method, request.body));
    bool cancelled = false;
    const auto abort = [&cancelled, replyPointer = reply.get()] {
        cancelled = true;
        replyPointer->abort();
    };
    const QMetaObject::Connection cancelConnection = request.cancellation.onCancel(reply.get(), abort);
    if (request.cancellation.isCancelled())
        abort();

    // A minute without a byte either way fails the request, and so does one
    // that has not ended within the total limit.
    detail::SilenceLimit::Transfer transfer(m_silenceLimit, *reply);
    // The body is taken out of the reply as it arrives, so that a reply over
    // its limit is cut off there: by its announced length, else by what came.
    ReplyBody body(*reply, request.replyLimit, transfer, request.body.has_value());
    co_await reply.get();
    QObject::disconnect(cancelConnection);
    judge(*reply, body, record, cancelled, decode);
}

QCoro::Task<std::unique_ptr<APIByteStream>> APIClient::openStream(QUrl url, QByteArray body, StreamOptions options)
{
    QNetworkRequest networkRequest(url);
    networkRequest.setTransferTimeout(static_cast<int>(m_settings.timeout.count()));
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setRawHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    networkRequest.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/x-ndjson"));
    if (options.requestId && !options.requestId->isEmpty())
        networkRequest.setRawHeader(QByteArrayLiteral("x-corvane-request-id"), headerValue(*options.requestId));
    co_await addSessionHeaders(networkRequest, std::nullopt, std::nullopt);

    auto stream = std::make_unique<APIByteStream>(m_network->post(networkRequest, body), options.cancellation);
    QNetworkReply *reply = stream->reply();

    // Wait for the head of the final reply (or the end, or a cancel): Qt
    // follows a same-origin redirect on this same reply.
    const auto awaitingHead = [reply] {
        if (reply->isFinished())
            return false;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return !status.isValid() || isRedirect(status.toInt());
    };
    while (awaitingHead() && !stream->isCancelled() && !options.cancellation.isCancelled())
        co_await stream->waitForActivity();
    if (stream->isCancelled() || options.cancellation.isCancelled())
        throw CancellationError();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw NetworkError(reply->error(), detail::transferFailureDescription(*reply));
        throw APIError::invalidResponse();
    }
    const qint64 status = statusAttribute.toLongLong();
    if (options.onStatus)
        options.onStatus(status);
    if (status >= 200 && status <= 299)
        co_return stream;

    // Refused: read at most the limit of the error body, then let it go.
    QByteArray errorBody;
    while (errorBody.size() < streamErrorBodyLimit) {
        const std::optional<QByteArray> chunk = co_await stream->nextChunk(streamErrorBodyLimit - errorBody.size());
        if (!chunk)
            break;
        errorBody += *chunk;
    }
    QString message = QStringLiteral("The Ask stream could not start.");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(errorBody, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonValue error = document.object().value(u"error");
        if (error.isString())
            message = error.toString();
    }
    throw APIError::configuration(message);
}

} // namespace corvane
