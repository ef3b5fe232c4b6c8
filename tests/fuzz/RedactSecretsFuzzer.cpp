// GitHubDiagnostics::redactSecrets: no secret value survives.
//
// - The summary does not depend on the values of members named like a
//   credential (at any depth): writing the object with every such value
//   replaced by null gives the same text, whatever the value held.
// - No "Bearer " in the summary is followed by anything but "[REDACTED]"
//   (or by a space, the end of a text or the end of the summary, where there
//   was no credential to hide or the cut fell inside the mark).

#include "FuzzSupport.h"

#include "core/GitHubDiagnostics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

bool isCredentialName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("(token|secret|password|credential|api[_-]?key)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

QJsonValue withoutCredentials(const QJsonValue &value);

QJsonObject withoutCredentials(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(it.key(), isCredentialName(it.key()) ? QJsonValue(QJsonValue::Null) : withoutCredentials(it.value()));
    return out;
}

QJsonValue withoutCredentials(const QJsonValue &value)
{
    if (value.isObject())
        return withoutCredentials(value.toObject());
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue &item : value.toArray())
            out.append(withoutCredentials(item));
        return out;
    }
    return value;
}

// Where "Bearer " is followed by something other than the mark.
qsizetype exposedBearer(const QString &summary)
{
    static const QString prefix = QStringLiteral("Bearer ");
    static const QString mark = QStringLiteral("[REDACTED]");
    for (qsizetype at = summary.indexOf(prefix); at >= 0; at = summary.indexOf(prefix, at + 1)) {
        const QStringView rest = QStringView(summary).mid(at + prefix.size());
        if (rest.isEmpty() || rest.startsWith(mark) || rest.startsWith(u' ') || rest.startsWith(u'"'))
            continue;
        if (rest.size() < mark.size() && QStringView(mark).startsWith(rest))
            continue; // the summary was cut inside the mark
        return at;
    }
    return -1;
}

// Whether a member name (outside the members whose values are dropped)
// holds a bearer credential: the message then says so, as names are written
// as they come.
bool nameHoldsBearer(const QJsonValue &value)
{
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            if (nameHoldsBearer(item))
                return true;
        }
        return false;
    }
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (exposedBearer(it.key()) >= 0)
            return true;
        if (!isCredentialName(it.key()) && nameHoldsBearer(it.value()))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size).toByteArray(), &error);
    if (error.error != QJsonParseError::NoError)
        return 0;
    const QJsonObject members =
        document.isObject() ? document.object() : QJsonObject{{QStringLiteral("items"), document.array()}};

    QString summary;
    QString hidden;
    try {
        summary = GitHubDiagnostics::redactSecrets(members);
        hidden = GitHubDiagnostics::redactSecrets(withoutCredentials(members));
    } catch (...) {
        fuzz::failUnexpected("redactSecrets");
    }
    fuzz::check(summary == hidden, "the summary shows the value of a member named like a credential",
                QStringLiteral("with the values:    %1\nwithout the values: %2")
                    .arg(fuzz::printable(summary), fuzz::printable(hidden)));
    const qsizetype at = exposedBearer(summary);
    fuzz::check(at < 0,
                nameHoldsBearer(members) ? "the summary shows a bearer credential held in a member name"
                                         : "the summary shows a bearer credential",
                fuzz::printable(summary.mid(qMax<qsizetype>(0, at - 40), 120)));
    return 0;
}
