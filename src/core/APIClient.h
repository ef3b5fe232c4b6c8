#pragma once

#include "APIByteStream.h"
#include "APIConfiguration.h"
#include "APIError.h"
#include "JSONCodec.h"
#include "platform/Cancellation.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace corvane {

class SessionProviding;

namespace detail {
class SilenceLimit;
}

// The largest reply body read: a JSON record set, and one that carries a
// file's or a patch's content. A larger one fails with
// APIClient::replyTooLargeMessage and is read no further.
inline constexpr qint64 jsonReplyLimit = qint64(64) << 20;
inline constexpr qint64 fileContentReplyLimit = qint64(256) << 20;

// Options of get: the only request that carries a poll tick id.
struct GetOptions {
    std::optional<QString> workspaceId; // explicit id; an empty one sends no workspace header
    std::optional<QString> pollTickId;
    std::optional<QString> caller;      // "TasksViewModel.detail"; "APIClient" when absent
    CancellationToken cancellation;
    qint64 replyLimit = jsonReplyLimit; // fileContentReplyLimit for a file's or a patch's content
};

struct RequestOptions {
    std::optional<QString> workspaceId;
    std::optional<QString> caller;
    CancellationToken cancellation;
};

// Options of the answer stream, which carries no caller label and no
// explicit workspace id.
struct StreamOptions {
    std::optional<QString> requestId; // sent as x-corvane-request-id when not empty
    std::function<void(qint64)> onStatus; // called with the status before anything is decided
    CancellationToken cancellation;
};

struct APIClientSettings {
    // Longest silence of a transfer before it fails.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // Longest time a request may take from sending to its last byte, however
    // steadily the bytes come: past it the request fails as a silent one does.
    // The answer stream, one long transfer by design, has no such limit.
    std::chrono::milliseconds totalTimeout = std::chrono::minutes(5);
};

// Everything send needs for one request.
struct APIRequest {
    QString path;
    QByteArray method;
    std::optional<QString> workspaceId;
    std::optional<QByteArray> body;
    std::optional<QByteArray> contentType;
    std::optional<QString> pollTickId;
    std::optional<QString> caller;
    CancellationToken cancellation;
    qint64 replyLimit = jsonReplyLimit;
};

// The only road to the service's REST API. Every request carries the caller
// label, the bearer token and workspace id of the signed-in session, times out
// after a minute without progress or five minutes in all, and fails with
// APIError. Only a read may go out twice: Qt never sends a request that
// changes something again by itself. Replies decode through JSONCodec<T>.
// Cancelling a request's token aborts it with CancellationError. A header
// value holding a CR, LF or NUL (a token or a workspace id from the session,
// an id or a label from the caller) fails the request with
// APIError::configuration before anything is sent.
class APIClient final {
public:
    using Settings = APIClientSettings;

    // One file part of a multipart upload, sent unchanged.
    struct MultipartFile {
        QString fieldName;
        QString filename;
        QString mimeType;
        QByteArray data;
    };

    // `network`: the manager of the calling thread; the client makes its own
    // when none is given. `sessionProvider` may be null: requests then go
    // without a token and with only an explicit workspace id.
    APIClient(APIConfiguration configuration, QNetworkAccessManager *network = nullptr,
              SessionProviding *sessionProvider = nullptr, Settings settings = {});
    ~APIClient();
    APIClient(const APIClient &) = delete;
    APIClient &operator=(const APIClient &) = delete;

    const QUrl &baseURL() const { return m_configuration.baseURL; }
    QNetworkAccessManager *network() const { return m_network; }
    SessionProviding *sessionProvider() const { return m_sessionProvider; }
    const Settings &settings() const { return m_settings; }

    template <JSONDecodable T>
    QCoro::Task<T> get(QString path, GetOptions options = {})
    {
        return send<T>(APIRequest{.path = std::move(path),
                                  .method = QByteArrayLiteral("GET"),
                                  .workspaceId = std::move(options.workspaceId),
                                  .pollTickId = std::move(options.pollTickId),
                                  .caller = std::move(options.caller),
                                  .cancellation = std::move(options.cancellation),
                                  .replyLimit = options.replyLimit});
    }

    template <JSONDecodable T>
    QCoro::Task<T> post(QString path, RequestOptions options = {})
    {
        return send<T>(bodiless(std::move(path), QByteArrayLiteral("POST"), std::move(options)));
    }

    // "delete" is reserved in C++.
    template <JSONDecodable T>
    QCoro::Task<T> delete_(QString path, RequestOptions options = {})
    {
        return send<T>(bodiless(std::move(path), QByteArrayLiteral("DELETE"), std::move(options)));
    }

    template <JSONDecodable T, JSONEncodable Body>
    QCoro::Task<T> postJSON(QString path, Body body, RequestOptions options = {})
    {
        return sendJSON<T, Body>(std::move(path), QByteArrayLiteral("POST"), std::move(body), std::move(options));
    }

    template <JSONDecodable T, JSONEncodable Body>
    QCoro::Task<T> patchJSON(QString path, Body body, RequestOptions options = {})
    {
        return sendJSON<T, Body>(std::move(path), QByteArrayLiteral("PATCH"), std::move(body), std::move(options));
    }

    template <JSONDecodable T, JSONEncodable Body>
    QCoro::Task<T> putJSON(QString path, Body body, RequestOptions options = {})
    {
        return sendJSON<T, Body>(std::move(path), QByteArrayLiteral("PUT"), std::move(body), std::move(options));
    }

    template <JSONDecodable T, JSONEncodable Body>
    QCoro::Task<T> deleteJSON(QString path, Body body, RequestOptions options = {})
    {
        return sendJSON<T, Body>(std::move(path), QByteArrayLiteral("DELETE"), std::move(body), std::move(options));
    }

    // A multipart form: the text fields, then the files, then the closing
    // boundary. The reply is handled like any other.
    template <JSONDecodable T>
    QCoro::Task<T> uploadMultipart(QString path, QMap<QString, QString> fields, QList<MultipartFile> files,
                                   RequestOptions options = {})
    {
        const QString boundary = makeBoundary();
        return send<T>(APIRequest{.path = std::move(path),
                                  .method = QByteArrayLiteral("POST"),
                                  .workspaceId = std::move(options.workspaceId),
                                  .body = multipartBody(boundary, fields, files),
                                  .contentType = "multipart/form-data; boundary=" + boundary.toUtf8(),
                                  .caller = std::move(options.caller),
                                  .cancellation = std::move(options.cancellation)});
    }

    // Posts the body and hands back the reply body unread, once the head of
    // the final reply (a same-origin redirect is followed) says 2xx; onStatus
    // sees only that final status. A refused stream fails with
    // APIError::configuration carrying the service's error text; a transfer
    // that fails before the head fails with NetworkError, and so does a
    // redirect to another origin. No log records are written.
    template <JSONEncodable Body>
    QCoro::Task<std::unique_ptr<APIByteStream>> streamNDJSON(QString path, Body body, StreamOptions options = {})
    {
        const QUrl url = makeURL(path);
        QByteArray encoded = JSONCodec<Body>::encode(body);
        co_return co_await openStream(url, std::move(encoded), std::move(options));
    }

    template <JSONDecodable T>
    QCoro::Task<T> send(APIRequest request)
    {
        std::optional<T> value;
        co_await perform(std::move(request), [&value](const QByteArray &body) {
            // A codec that can read the reply where it lies says so with
            // decodeReply; the body has `replyPadding` zero bytes after it.
            if constexpr (requires { JSONCodec<T>::decodeReply(body); })
                value.emplace(JSONCodec<T>::decodeReply(body));
            else
                value.emplace(JSONCodec<T>::decode(body));
        });
        co_return std::move(*value);
    }

    // The request address: the base URL's path joined with the endpoint path,
    // slashes at the joins collapsed, and the text after the first "?" as the
    // query. Both parts are taken as percent-encoded text: escapes already in
    // them are kept, characters a URL cannot carry are encoded. Throws
    // APIError::invalidURL for a "%" without two hex digits after it, in the
    // path or the query, and for a path that Qt would rewrite on the request
    // line (dot segments, and Qt 6.4 drops a segment like ".b").
    QUrl makeURL(const QString &path) const;

    // The error of a reply outside 200 to 299, from its JSON error body.
    static APIError httpError(qint64 statusCode, const QByteArray &data);

    // One path segment for an id: every character outside the unreserved
    // set is percent-encoded, "/", "?", "#" and "%" included, so an id from
    // the service can never address another endpoint. An empty id, "." and
    // "..", and an id holding an unpaired surrogate (it has no UTF-8 form),
    // throw APIError::invalidURL.
    static QString pathSegment(const QString &id);

    // One query value: every character outside the unreserved set is
    // percent-encoded, "&", "=", "+" and "#" included, so a value can never
    // add a parameter or end the query. A value holding an unpaired
    // surrogate throws APIError::invalidURL.
    static QString queryValue(const QString &value);

    // A new random UUID in upper-case canonical form.
    static QString makeIdentifier();

    // "CorvaneBoundary-" and a new identifier.
    static QString makeBoundary();

    // The multipart body. Quotation marks, carriage returns and line feeds
    // in field and file names are percent-encoded so that no name can end
    // its header line or forge a part. A file's Content-Type line is written
    // only for a plain "type/subtype" of token characters; without it the
    // part has the multipart default.
    static QByteArray multipartBody(const QString &boundary, const QMap<QString, QString> &fields,
                                    const QList<MultipartFile> &files);

    // At most this much of a refused stream's body is read for its error.
    static constexpr qsizetype streamErrorBodyLimit = 8000;

    // The APIError::configuration sentence of a request refused because a
    // header value (a token, an id, a label) holds a CR, LF or NUL.
    static const QString unsafeHeaderValueMessage;
    // What a reply over its limit fails with (APIError::configuration).
    static const QString replyTooLargeMessage;

private:
    // Gets the body with `replyPadding` zero bytes allocated after its end.
    using BodyDecoder = std::function<void(const QByteArray &)>;

    static APIRequest bodiless(QString path, QByteArray method, RequestOptions options);

    // Encoding comes first: a body that cannot be encoded fails with the
    // encoder's own error before anything is sent or logged.
    template <JSONDecodable T, JSONEncodable Body>
    QCoro::Task<T> sendJSON(QString path, QByteArray method, Body body, RequestOptions options)
    {
        // Built as a named value: g++ 12 mishandles aggregate temporaries
        // inside a co_await expression.
        APIRequest request{.path = std::move(path),
                           .method = std::move(method),
                           .workspaceId = std::move(options.workspaceId),
                           .body = JSONCodec<Body>::encode(body),
                           .contentType = QByteArrayLiteral("application/json"),
                           .caller = std::move(options.caller),
                           .cancellation = std::move(options.cancellation)};
        co_return co_await send<T>(std::move(request));
    }

    // Everything of a request but the typed decoding, which `decode` does on
    // a successful body (throwing JSONDecodingError on failure). A request
    // whose token the service refuses (401) goes once more with the token
    // the session renews for it; when that is refused too, the session ends.
    QCoro::Task<void> perform(APIRequest request, BodyDecoder decode);
    // One exchange of a request, noting the token it carried in `sentToken`.
    QCoro::Task<void> sendOnce(const APIRequest &request, const BodyDecoder &decode,
                               std::optional<QString> &sentToken);

    // Adds the session's bearer token and the workspace id (the one given,
    // else the session's) and returns that id; the token sent goes to
    // `sentToken` when given. A value that would break its header line
    // throws APIError::configuration.
    QCoro::Task<std::optional<QString>> addSessionHeaders(QNetworkRequest &request, std::optional<QString> pollTickId,
                                                          std::optional<QString> workspaceId,
                                                          std::optional<QString> *sentToken = nullptr);

    QCoro::Task<std::unique_ptr<APIByteStream>> openStream(QUrl url, QByteArray body, StreamOptions options);

    struct Address {
        QUrl url;
        QString path; // encoded, as the log records name it
    };
    Address address(const QString &path) const;
    QUrl buildURL(const QString &path) const;
    // A text as a header value, checked (see headerValue in the source).
    QByteArray headerBytes(const QString &text) const;
    QByteArray authorization(const QString &token) const;

    // What requests make again and again is kept: the addresses, by the path
    // they were made from, header values by their text (each table cleared
    // whenever it holds this many), and the last token's header.
    static constexpr qsizetype rememberedValues = 64;
    mutable QHash<QString, Address> m_addresses;
    mutable QHash<QString, QByteArray> m_headerBytes;
    mutable QString m_bearerToken;
    mutable QByteArray m_authorization;

    APIConfiguration m_configuration;
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager *m_network;
    SessionProviding *m_sessionProvider;
    Settings m_settings;
    // The time limits of requests (streams keep Qt's own silence limit, set
    // on each), kept by each request while it runs.
    std::shared_ptr<detail::SilenceLimit> m_silenceLimit;
    // Goes with the client; a request still on its way watches it.
    const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace corvane
