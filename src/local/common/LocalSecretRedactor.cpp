#include "local/common/LocalSecretRedactor.h"

#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <array>

namespace corvane {

namespace {

// \w, \s and \b with their Unicode meaning, as in the ICU patterns these
// passes were written for.
QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern, QRegularExpression::UseUnicodePropertiesOption);
    Q_ASSERT(expression.isValid());
    // Compiled once here rather than lazily inside the first match, so that
    // threads only ever read it.
    expression.optimize();
    return expression;
}

const QRegularExpression &secretKeyPattern()
{
    static const QRegularExpression pattern = compiled(QStringLiteral(
        R"((?i)(?:token|secret|password|credential|authorization|cookie|api[_-]?key|private[_-]?key)$)"));
    return pattern;
}

struct TextPass {
    QRegularExpression pattern;
    // A literal the text must hold for the pattern to match at all, so a
    // pass that cannot match is skipped without a scan.
    QStringView required;
};

// Each pattern matches exactly what its rule describes. Two are written so
// that matching stays linear and within the matcher's backtracking stack,
// since a failed match would let the text through unredacted: a name before
// an assignment starts only where a run of name characters starts (a match
// inside the run implies one at its start, which is found first), and a
// quoted value is taken whole, never given back character by character
// (no other split of it could end at its closing quote).
const std::array<TextPass, 7> &textPasses()
{
    static const std::array<TextPass, 7> passes{{
        // A PEM private-key block, up to its END boundary or the end of the text.
        {compiled(QStringLiteral(
             R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|\z))")),
         u"PRIVATE KEY-----"},
        // The scheme word goes with the credential.
        {compiled(QStringLiteral(R"((?i)\b(?:Bearer|Basic)\s+[A-Za-z0-9._~+/=-]+)")), {}},
        // GitHub's classic and fine-grained token prefixes, OpenAI secret
        // keys and Google API keys, each as a whole word.
        {compiled(QStringLiteral(R"(\b(?:gh[pousr]_[A-Za-z0-9_]+|github_pat_[A-Za-z0-9_]+)"
                                 R"(|sk-[A-Za-z0-9_-]+|AIza[A-Za-z0-9_-]{20,})\b)")),
         {}},
        {compiled(QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\b)")), u"eyJ"},
        // The scheme, the user information and the "@"; the host and path
        // stay. The user information cannot hold "@", so its optional
        // ":password" part needs no pattern of its own.
        {compiled(QStringLiteral(R"((?i)https?://[^\s/@]++@)")), u"://"},
        {compiled(QStringLiteral(R"((?i)\b(?:set-)?cookie\s*:\s*[^\r\n]+)")), {}},
        {compiled(QStringLiteral(
             R"((?i)(?:(?<![\w-])[\w-]*(?:token|secret|password|credential)|authorization|api[_-]?key|private[_-]?key))"
             R"(\s*["']?\s*[:=]\s*(?:"(?:\\.|[^"\\\r\n])*+"|'(?:\\.|[^'\\\r\n])*+'|[^\s,;&}]+))")),
         {}},
    }};
    return passes;
}

bool isJSONWhiteSpace(QChar character)
{
    return character == u' ' || character == u'\t' || character == u'\n' || character == u'\r';
}

// Whether the text could be a JSON object or array at all; the parser is
// not asked about anything else (an agent's output is megabytes long).
bool mayHoldJSONContainer(const QString &text)
{
    for (const QChar character : text) {
        if (isJSONWhiteSpace(character))
            continue;
        return character == u'{' || character == u'[';
    }
    return false;
}

QString redactString(const QString &text)
{
    if (mayHoldJSONContainer(text)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error == QJsonParseError::NoError && !document.isNull()) {
            // QJsonObject keeps its keys sorted, so the text comes out sorted.
            const QJsonValue redacted = LocalSecretRedactor::redactJSON(
                document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()));
            const QJsonDocument written =
                redacted.isObject() ? QJsonDocument(redacted.toObject()) : QJsonDocument(redacted.toArray());
            return QString::fromUtf8(written.toJson(QJsonDocument::Compact));
        }
    }
    return LocalSecretRedactor::redactText(text);
}

} // namespace

bool LocalSecretRedactor::isSecretKey(QStringView key)
{
    return secretKeyPattern().match(key).hasMatch();
}

QString LocalSecretRedactor::redactText(const QString &text)
{
    QString redacted = text::wellFormed(text);
    const QString replacementText = replacement.toString();
    for (const TextPass &pass : textPasses()) {
        if (!pass.required.isEmpty() && !redacted.contains(pass.required))
            continue;
        redacted.replace(pass.pattern, replacementText);
    }
    return redacted;
}

QJsonValue LocalSecretRedactor::redactJSON(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            // A secret key's value is replaced whatever it holds, so there
            // is nothing to redact inside it first.
            if (isSecretKey(member.key()))
                member.value() = replacement.toString();
            else
                member.value() = redactJSON(member.value());
        }
        return object;
    }
    case QJsonValue::Array: {
        QJsonArray array = value.toArray();
        for (auto element = array.begin(); element != array.end(); ++element)
            *element = redactJSON(*element);
        return array;
    }
    case QJsonValue::String:
        return redactString(value.toString());
    default:
        return value;
    }
}

} // namespace corvane
