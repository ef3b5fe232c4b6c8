/*
 * Translates a preview platform into the names xcodebuild expects, and converts the simulator
 * marker to JSON and back. The marker's two directions belong together: encoded writes three keys,
 * and decode accepts a document only if it finds the same three with the same types, so a change
 * to one needs the other.
 */
#include "NativePreviewModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// A JSON string literal, quotes and escapes included.
QByteArray jsonString(const QString &text)
{
    // QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
    // array and the brackets are cut off. For abc the array is ["abc"], 7 bytes, and the middle 5
    // are the quoted literal.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString sdkName(NativePreviewPlatform platform)
{
    switch (platform) {
    case NativePreviewPlatform::macOS:
        return u"macosx"_s;
    case NativePreviewPlatform::iOSSimulator:
        return u"iphonesimulator"_s;
    case NativePreviewPlatform::tvOSSimulator:
        return u"appletvsimulator"_s;
    case NativePreviewPlatform::watchOSSimulator:
        return u"watchsimulator"_s;
    }
    // Reached only by a value outside the four listed platforms.
    return {};
}

std::optional<QString> buildDestination(NativePreviewPlatform platform)
{
    switch (platform) {
    case NativePreviewPlatform::macOS:
        return std::nullopt;
    case NativePreviewPlatform::iOSSimulator:
        return u"generic/platform=iOS Simulator"_s;
    case NativePreviewPlatform::tvOSSimulator:
        return u"generic/platform=tvOS Simulator"_s;
    case NativePreviewPlatform::watchOSSimulator:
        return u"generic/platform=watchOS Simulator"_s;
    }
    return std::nullopt;
}

bool SimulatorDevice::isBooted() const
{
    return state.compare(u"Booted"_s, Qt::CaseInsensitive) == 0;
}

QByteArray IOSSimulatorPreviewMarker::encoded() const
{
    // Written by hand to keep the members in their declared order.
    return "{\"simulatorUDID\":" + jsonString(simulatorUDID) + ",\"bundleIdentifier\":" + jsonString(bundleIdentifier)
        + ",\"wasBootedByCorvane\":" + (wasBootedByCorvane ? "true" : "false") + "}";
}

std::optional<IOSSimulatorPreviewMarker> IOSSimulatorPreviewMarker::decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Empty or cut-off bytes end here as a parse error.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue udid = object.value(u"simulatorUDID"_s);
    const QJsonValue bundle = object.value(u"bundleIdentifier"_s);
    const QJsonValue booted = object.value(u"wasBootedByCorvane"_s);
    // A missing key yields an undefined value, which fails its type test like a wrong type does.
    // Extra keys are ignored.
    if (!udid.isString() || !bundle.isString() || !booted.isBool())
        return std::nullopt;
    return IOSSimulatorPreviewMarker{
        .simulatorUDID = udid.toString(),
        .bundleIdentifier = bundle.toString(),
        .wasBootedByCorvane = booted.toBool(),
    };
}

} // namespace corvane
