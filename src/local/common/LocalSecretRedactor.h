#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

namespace corvane {

// The one redaction layer between text this machine produces (agent results,
// tool output, git errors with remote addresses, package-manager logs) and
// everything that leaves the process or lands on disk. Nothing is let
// through for being unparseable: a string that is not JSON is redacted as
// text, and text always goes through every text pass. Stateless; any thread.
class LocalSecretRedactor final {
public:
    LocalSecretRedactor() = delete;

    // What stands in for everything redacted.
    static constexpr QStringView replacement = u"[REDACTED]";

    // Whether a JSON object key names a secret: it ends, in any letter
    // case, in token, secret, password, credential, authorization, cookie,
    // api key or private key (the last two with "_", "-" or nothing between
    // the words). "accessToken" and "x-api-key" do; "tokenCount" does not.
    static bool isSecretKey(QStringView key);

    // The text after the seven passes, in this order: private-key blocks,
    // HTTP authorization credentials, provider tokens, JSON Web Tokens,
    // user information in URLs, cookie headers, secret assignments. An
    // unpaired surrogate comes back as U+FFFD (it would otherwise keep the
    // patterns from reading the text at all).
    static QString redactText(const QString &text);

    // The tree with the value of every secret key replaced, whatever its
    // kind, and every string redacted: one that holds a JSON object or
    // array is redacted as that tree and written back as compact JSON with
    // sorted keys; any other goes through redactText. Keys stay as they are.
    static QJsonValue redactJSON(const QJsonValue &value);
};

} // namespace corvane
