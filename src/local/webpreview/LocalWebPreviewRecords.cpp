/*
 * Turns the process identity and the dependency state into compact JSON and back, and carries the
 * signal that a preview has ended. Decoding is all or nothing: a missing key, a wrong type or a
 * number out of range yields no record, so callers never see a half-filled one. The identity goes
 * through a JSON object in both directions, which lets it stand alone or sit inside a larger
 * record. The dependency state adds file access on top of its JSON form, and there a failed read
 * looks the same as malformed content.
 */
#include "LocalWebPreviewRecords.h"

#include "local/webpreview/private/LocalWebPreviewJSON.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include <limits>

namespace corvane {

using namespace Qt::Literals::StringLiterals;
using namespace webPreviewJSON;

QJsonObject LocalPreviewProcessIdentity::toJSONObject() const
{
    // The user id is unsigned 32-bit, which QJsonValue has no constructor for; qint64 holds its
    // whole range.
    return QJsonObject{
        {u"processIdentifier"_s, qint64(processIdentifier)},
        {u"startTimeSeconds"_s, startTimeSeconds},
        {u"startTimeMicroseconds"_s, startTimeMicroseconds},
        {u"userIdentifier"_s, qint64(userIdentifier)},
    };
}

QByteArray LocalPreviewProcessIdentity::toJSON() const
{
    return QJsonDocument(toJSONObject()).toJson(QJsonDocument::Compact);
}

std::optional<LocalPreviewProcessIdentity> LocalPreviewProcessIdentity::fromJSONValue(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    constexpr qint64 int64Min = std::numeric_limits<qint64>::min();
    constexpr qint64 int64Max = std::numeric_limits<qint64>::max();
    // The bounds are those of the field types, so the narrowing casts below keep the value:
    // 4294967295 is a valid user id, while a process id of 2147483648 is refused instead of
    // wrapping to a negative one.
    const auto processIdentifier = integerIn(object.value(u"processIdentifier"_s),
                                             std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    const auto seconds = integerIn(object.value(u"startTimeSeconds"_s), int64Min, int64Max);
    const auto microseconds = integerIn(object.value(u"startTimeMicroseconds"_s), int64Min, int64Max);
    const auto userIdentifier =
        integerIn(object.value(u"userIdentifier"_s), 0, qint64(std::numeric_limits<quint32>::max()));
    if (!processIdentifier || !seconds || !microseconds || !userIdentifier)
        return std::nullopt;
    return LocalPreviewProcessIdentity{
        .processIdentifier = qint32(*processIdentifier),
        .startTimeSeconds = *seconds,
        .startTimeMicroseconds = *microseconds,
        .userIdentifier = quint32(*userIdentifier),
    };
}

std::optional<LocalPreviewProcessIdentity> LocalPreviewProcessIdentity::fromJSON(QByteArrayView data)
{
    const std::optional<QJsonObject> object = objectOf(data);
    if (!object)
        return std::nullopt;
    return fromJSONValue(*object);
}

QByteArray PreviewDependencyState::toJSON() const
{
    QJsonObject manifestObject;
    for (auto it = manifests.cbegin(); it != manifests.cend(); ++it)
        manifestObject.insert(it.key(), it.value());
    const QJsonObject object{
        {u"packageRoot"_s, packageRoot},
        {u"manifests"_s, manifestObject},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PreviewDependencyState> PreviewDependencyState::fromJSON(QByteArrayView data)
{
    const std::optional<QJsonObject> object = objectOf(data);
    if (!object)
        return std::nullopt;
    const QJsonValue packageRoot = object->value(u"packageRoot"_s);
    const QJsonValue manifests = object->value(u"manifests"_s);
    if (!packageRoot.isString() || !manifests.isObject())
        return std::nullopt;
    PreviewDependencyState state{.packageRoot = packageRoot.toString(), .manifests = {}};
    const QJsonObject manifestObject = manifests.toObject();
    for (auto it = manifestObject.constBegin(); it != manifestObject.constEnd(); ++it) {
        // One bad entry rejects the whole state. Called on a number, toString() would give an
        // empty string, which would pass for a fingerprint.
        if (!it.value().isString())
            return std::nullopt;
        state.manifests.insert(it.key(), it.value().toString());
    }
    return state;
}

std::optional<PreviewDependencyState> PreviewDependencyState::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    // readAll() returns whatever it got before an error, so only this check tells a cut-off read
    // from a complete one.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return fromJSON(data);
}

bool PreviewDependencyState::write(const QString &path) const
{
    // The folder must already exist. Until commit() the bytes sit in a temporary file, so each
    // early return drops them and leaves the old file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray data = toJSON();
    if (file.write(data) != data.size())
        return false;
    return file.commit();
}

LocalWebPreviewNotifications::LocalWebPreviewNotifications(QObject *parent) : QObject(parent) {}

// The instance belongs to the thread that calls this first, and calls queued to it run in that
// thread's event loop.
LocalWebPreviewNotifications &LocalWebPreviewNotifications::defaultCenter()
{
    // Never destroyed: observers and posters may outlive any static order.
    static auto *const center = new LocalWebPreviewNotifications();
    return *center;
}

// Directly connected observers run inside this call, before it returns; postExitNotification
// queues it for that reason.
void LocalWebPreviewNotifications::postDidExit(const QString &taskID)
{
    Q_EMIT localWebPreviewDidExit(QVariantMap{{taskIDKey.toString(), taskID}});
}

} // namespace corvane
