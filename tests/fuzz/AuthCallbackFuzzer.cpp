// AuthClient::sessionFromURL, the parser of callback links, with a browser
// sign-in waiting for its link and a backend that answers every token
// request with a session. The input is the link.
//
// Oracle, against a plain form-decoding of the link's query and fragment:
// - the link either gives a session or fails with AuthError (invalidCallback
//   or linkError), nothing else;
// - a token request is sent only for a link to the redirect address, and
//   only with the value of one of its "code" items;
// - a link that reports a failure (an error, error_code or
//   error_description item with a value) or carries tokens (access_token,
//   refresh_token) sends nothing;
// - an error's description never holds the link's code or tokens;
// - a link that gives a session ends the waiting sign-in with that session.

#include "FuzzSupport.h"
#include "support/ScriptedReply.h"

#include "core/AuthClient.h"
#include "core/AuthError.h"
#include "core/DataProtectionKeychainStorage.h"
#include "platform/BlockingWait.h"
#include "platform/Cancellation.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingUrlOpener.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

#include <exception>
#include <memory>
#include <optional>

namespace {

using namespace corvane;

const QString redirectAddress = QStringLiteral("corvane://auth/confirmed");
const QUrl redirect(redirectAddress);

struct Item {
    QString rawKey;
    QString key;
    QString value;
};

// application/x-www-form-urlencoded: "&" between items, "=" after the key,
// "+" for a space, then percent escapes.
QList<Item> formItems(const QString &encoded)
{
    QList<Item> items;
    if (encoded.isEmpty())
        return items;
    const auto decode = [](QString part) {
        part.replace(u'+', u' ');
        return QUrl::fromPercentEncoding(part.toUtf8());
    };
    for (const QString &pair : encoded.split(u'&')) {
        const qsizetype equals = pair.indexOf(u'=');
        const QString rawKey = equals < 0 ? pair : pair.left(equals);
        const QString rawValue = equals < 0 ? QString() : pair.mid(equals + 1);
        items.append({rawKey, decode(rawKey), decode(rawValue)});
    }
    return items;
}

// Items whose key is written exactly so, without escapes.
QList<Item> itemsNamed(const QList<Item> &items, QStringView rawKey)
{
    QList<Item> found;
    for (const Item &item : items) {
        if (item.rawKey == rawKey)
            found.append(item);
    }
    return found;
}

bool keysAreUnique(const QList<Item> &items)
{
    QStringList keys;
    for (const Item &item : items) {
        if (keys.contains(item.key))
            return false;
        keys.append(item.key);
    }
    return true;
}

QString withoutTrailingSlashes(QString text)
{
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

struct Outcome {
    bool done = false;
    std::optional<AuthSession> session;
    std::exception_ptr error;
};

QCoro::Task<void> capture(QCoro::Task<AuthSession> task, Outcome &outcome)
{
    try {
        outcome.session = co_await std::move(task);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    outcome.done = true;
}

void runEventsUntil(const bool &condition)
{
    for (int turn = 0; turn < 1000 && !condition; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

const QByteArray tokenReply = R"({"access_token":"fuzz-access-token","refresh_token":"fuzz-refresh-token",)"
                              R"("token_type":"bearer","expires_in":3600,)"
                              R"("user":{"id":"6f1c2b1e-3a5d-4c7e-9b2f-0d8e7a6c5b4a","email":"ada@example.com"}})";

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString linkText = fuzz::text(data, size);
    const QUrl link(linkText);
    const QString detail = fuzz::printable(linkText);

    auto keychain = std::make_shared<testing::InMemoryKeychainStore>();
    testing::InMemoryUserDefaults defaults;
    testing::RecordingUrlOpener browser;
    fuzz::ScriptedNetwork network;
    network.answer = [](fuzz::ScriptedReply &reply) {
        reply.setStatus(200);
        reply.deliver(tokenReply);
    };

    Outcome signIn;
    Outcome callback;
    {
        AuthClient client(AuthClientOptions{.url = QUrl(QStringLiteral("https://auth.invalid")),
                                            .publishableKey = QStringLiteral("fuzz-publishable-key"),
                                            .redirectURL = redirect},
                          DataProtectionKeychainStorage(keychain), defaults, browser, &network);

        const CancellationToken signInCancellation = CancellationToken::create();
        QCoro::Task<void> signInRun = capture(
            client.signInWithOAuth(QStringLiteral("github"), redirect, QString(), signInCancellation), signIn);
        for (int turn = 0; turn < 1000 && browser.urls.isEmpty() && !signIn.done; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        fuzz::check(!browser.urls.isEmpty(), "the browser sign-in did not start");

        try {
            callback.session = blockingWait(client.sessionFromURL(link));
        } catch (...) {
            callback.error = std::current_exception();
        }
        callback.done = true;

        signInCancellation.cancel();
        runEventsUntil(signIn.done);
        fuzz::check(signIn.done, "the sign-in never ended", detail);
    }
    fuzz::flushDeferredDeletes();

    const QList<Item> query = formItems(link.query(QUrl::FullyEncoded));
    const QList<Item> fragment = formItems(link.fragment(QUrl::FullyEncoded));

    // What the link's error says about it.
    std::optional<AuthError> failure;
    if (callback.error) {
        try {
            std::rethrow_exception(callback.error);
        } catch (const AuthError &error) {
            fuzz::check(error.kind() == AuthError::Kind::invalidCallback || error.kind() == AuthError::Kind::linkError,
                        "a callback link failed with an AuthError of another kind",
                        detail + QStringLiteral(": ") + error.errorDescription());
            failure = error;
        } catch (...) {
            fuzz::failUnexpected("sessionFromURL");
        }
    }

    const qsizetype tokenRequests = network.requests.size();
    if (tokenRequests > 0) {
        fuzz::check(tokenRequests == 1, "one callback link sent several token requests", detail);
        fuzz::check(link.scheme() == redirect.scheme() && link.host() == redirect.host()
                        && link.port() == redirect.port() && link.userInfo().isEmpty()
                        && withoutTrailingSlashes(link.path()) == redirect.path(),
                    "a link to another address sent a token request", detail);

        const QJsonObject body = QJsonDocument::fromJson(network.requests.first().body).object();
        const QString sentCode = body.value(QStringLiteral("auth_code")).toString();
        bool fromTheLink = false;
        for (const Item &item : query)
            fromTheLink = fromTheLink || (item.key == u"code" && item.value == sentCode);
        fuzz::check(fromTheLink, "the code sent is not a code of the link",
                    detail + QStringLiteral(": sent ") + fuzz::printable(sentCode));

        for (const QList<Item> *part : {&query, &fragment}) {
            if (!keysAreUnique(*part))
                continue;
            for (const QStringView key : {u"error", u"error_code", u"error_description"}) {
                for (const Item &item : itemsNamed(*part, key))
                    fuzz::check(item.value.isEmpty(), "a link that reports a failure sent a token request", detail);
            }
            for (const QStringView key : {u"access_token", u"refresh_token"})
                fuzz::check(itemsNamed(*part, key).isEmpty(), "a link that carries tokens sent a token request", detail);
        }
    }

    if (failure) {
        const QString description = failure->errorDescription();
        for (const QList<Item> *part : {&query, &fragment}) {
            for (const Item &secret : *part) {
                if (secret.rawKey != u"code" && secret.rawKey != u"access_token" && secret.rawKey != u"refresh_token")
                    continue;
                if (secret.value.size() < 16)
                    continue;
                // A value that also stands in another item (a link may quote
                // its own code in its error text) may show through that one.
                bool quotedElsewhere = false;
                for (const QList<Item> *other : {&query, &fragment}) {
                    for (const Item &item : *other) {
                        if (&item != &secret && (item.value.contains(secret.value) || item.key.contains(secret.value)))
                            quotedElsewhere = true;
                    }
                }
                if (!quotedElsewhere)
                    fuzz::check(!description.contains(secret.value), "an error's description holds a secret of the link",
                                detail + QStringLiteral(": ") + description);
            }
        }
    }

    if (callback.session) {
        fuzz::check(tokenRequests == 1, "a link gave a session without a token request", detail);
        fuzz::check(callback.session->accessToken == u"fuzz-access-token", "a link gave another session than the backend's",
                    detail);
        fuzz::check(signIn.session.has_value() && *signIn.session == *callback.session,
                    "the waiting sign-in did not end with the link's session", detail);
    }
    return 0;
}
