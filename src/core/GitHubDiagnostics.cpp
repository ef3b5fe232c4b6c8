/*
 * Condenses JSON replies about GitHub repositories into short texts with credential-like parts
 * masked. isDiagnosticPath tells which paths qualify; replySummary parses a body, picks members by
 * path and status, and passes them to redactSecrets. From there appendObject and appendValue call
 * each other down the nested values, masking by member name and by text pattern as they write. The
 * finished text is cut to summaryLength.
 */
#include "GitHubDiagnostics.h"

#include "JSONCodec.h"
#include "platform/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane::GitHubDiagnostics {

namespace {

const QString statusPath = QStringLiteral("/api/github/status");
const QString refreshPath = QStringLiteral("/api/v1/repositories/refresh");
constexpr qsizetype summaryLength = 1200;

const QStringList statusMembers = {
    QStringLiteral("provider"),  QStringLiteral("workspaceId"),     QStringLiteral("scope"),
    QStringLiteral("connected"), QStringLiteral("accountId"),       QStringLiteral("repositoryCount"),
    QStringLiteral("repositoryLookup"), QStringLiteral("reason"),
};

// "accessToken" and "API_KEY" match, while "tokenType" does not and keeps its value.
const QRegularExpression &secretName()
{
    // The credential word must end the member's name.
    static const QRegularExpression pattern(QStringLiteral("(token|secret|password|credential|api[_-]?key)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Masks credentials inside free text. A value after a credential word runs through spaces up to a
// comma, closing brace or quote, so "password: a b, next" becomes "password=[REDACTED], next". The
// bearer rule is case-sensitive and stops at the first space.
QString redactText(QString text)
{
    static const QRegularExpression bearer(QStringLiteral("Bearer [^ ]+"));
    static const QRegularExpression keyValue(
        QStringLiteral("(token|secret|password|credential|api[_-]?key)\"?\\s*[:=]\\s*\"?[^,}\"]+"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(bearer, QStringLiteral("Bearer [REDACTED]"));
    text.replace(keyValue, QStringLiteral("\\1=[REDACTED]"));
    return text;
}

void appendString(QString &out, QStringView text)
{
    out.append(u'"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out.append(u"\\\""); break;
        case u'\\': out.append(u"\\\\"); break;
        case u'\b': out.append(u"\\b"); break;
        case u'\f': out.append(u"\\f"); break;
        case u'\n': out.append(u"\\n"); break;
        case u'\r': out.append(u"\\r"); break;
        case u'\t': out.append(u"\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out.append(QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0')));
            else
                out.append(c);
        }
    }
    out.append(u'"');
}

// Declared ahead because objects and values are written by mutual recursion.
void appendValue(QString &out, const QJsonValue &value);

void appendObject(QString &out, const QJsonObject &object)
{
    // The patterns never match text that is not valid UTF-16, so names and
    // texts are made valid before they are matched and written.
    struct Member {
        // name is the repaired text that is matched, sorted and written. key stays as received,
        // because looking up a value by a repaired name could miss it.
        QString name;
        QString key;
    };
    QList<Member> members;
    for (const QString &key : object.keys())
        members.append(Member{.name = text::wellFormed(key), .key = key});
    // Sorting makes the order depend on the written names. Two different keys can be repaired to
    // the same name, and the stable sort then keeps them in the order of keys().
    std::stable_sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.name < b.name; });
    out.append(u'{');
    bool first = true;
    for (const auto &[key, rawKey] : members) {
        if (!first)
            out.append(u',');
        first = false;
        const QRegularExpressionMatch match = secretName().match(key);
        // A member "accessToken" comes out as the single string "accessToken=[REDACTED]", with no
        // colon or value after it, so the output is not strict JSON once a name matches.
        if (match.hasMatch()) {
            // The name up to its credential word, then the word and the mark;
            // the value is dropped whole.
            appendString(out, redactText(key.left(match.capturedEnd(1))) + QStringLiteral("=[REDACTED]"));
            // Skipping the rest keeps appendValue from visiting the value, even when it is a whole
            // object or array.
            continue;
        }
        // Names of nested replies are the service's to choose: they pass the
        // text rules too.
        appendString(out, redactText(key));
        out.append(u':');
        appendValue(out, object.value(rawKey));
    }
    out.append(u'}');
}

void appendValue(QString &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        appendObject(out, value.toObject());
        break;
    case QJsonValue::Array: {
        out.append(u'[');
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            if (i > 0)
                out.append(u',');
            appendValue(out, array.at(i));
        }
        out.append(u']');
        break;
    }
    case QJsonValue::String:
        // Masking has to come before escaping: in escaped text a backslash would stand between a
        // credential word and its closing quote, and the pattern would no longer match.
        appendString(out, redactText(text::wellFormed(value.toString())));
        break;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append(u"null");
        break;
    case QJsonValue::Bool:
    case QJsonValue::Double:
        // Numbers and booleans carry no text, so they skip the masking.
        out.append(QString::fromUtf8(JSONCodec<QJsonValue>::encode(value)));
        break;
    }
}

// An empty body, malformed JSON and a top-level array all give no value, which replySummary
// reports as "non-json-response".
std::optional<QJsonObject> parseObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonValue integerOrNull(const QJsonValue &value)
{
    if (!value.isDouble())
        return QJsonValue::Null;
    const double number = value.toDouble();
    // 9007199254740992 is 2^53, the limit up to which a double holds every integer exactly. 12
    // passes, while 12.5 and larger magnitudes become null.
    if (std::trunc(number) != number || std::abs(number) > 9007199254740992.0)
        return QJsonValue::Null;
    return value;
}

} // namespace

bool isDiagnosticPath(const QString &path)
{
    return path == statusPath || path == refreshPath;
}

QString redactSecrets(const QJsonObject &members)
{
    QString out;
    appendObject(out, members);
    // The cut comes after the masking, so it can shorten a mark but not bring back a masked value.
    // A long summary may end in the middle of a member.
    return text::graphemePrefix(out, summaryLength);
}

QString replySummary(const QString &path, qint64 statusCode, const QByteArray &body)
{
    const std::optional<QJsonObject> reply = parseObject(body);
    if (!reply)
        return QStringLiteral("non-json-response");

    QJsonObject summary;
    if (path == statusPath) {
        // The path is tested before the status, so error replies of this path are summarised by
        // the same list. Members outside the list are left out, and a listed one that is absent is
        // not written as null.
        for (const QString &key : statusMembers) {
            if (reply->contains(key))
                summary.insert(key, reply->value(key));
        }
    } else if (statusCode >= 400) {
        // An error reply with neither member gives "{}".
        for (const QString &key : {QStringLiteral("error"), QStringLiteral("code")}) {
            if (reply->contains(key))
                summary.insert(key, reply->value(key));
        }
    } else {
        // A successful refresh shows the names of its members and a count, not their values. A
        // reply with a two-element "repositories" and a "next" gives
        // {"keys":["next","repositories"],"repositoryCount":2}. The array's length takes
        // precedence over a count sent by the service, which is used only when there is no array.
        QStringList keys = reply->keys();
        std::sort(keys.begin(), keys.end());
        const QJsonValue repositories = reply->value(u"repositories");
        summary.insert(QStringLiteral("keys"), QJsonArray::fromStringList(keys));
        summary.insert(QStringLiteral("repositoryCount"),
                       repositories.isArray() ? QJsonValue(repositories.toArray().size())
                                              : integerOrNull(reply->value(u"repositoryCount")));
    }
    return redactSecrets(summary);
}

} // namespace corvane::GitHubDiagnostics
