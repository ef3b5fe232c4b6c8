#include "NativePreviewModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <array>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr std::array allPlatforms{
    NativePreviewPlatform::macOS,
    NativePreviewPlatform::iOSSimulator,
    NativePreviewPlatform::tvOSSimulator,
    NativePreviewPlatform::watchOSSimulator,
};

constexpr std::array allPreviewPhases{
    NativePreviewPhase::idle, NativePreviewPhase::preparing, NativePreviewPhase::building,
    NativePreviewPhase::running, NativePreviewPhase::failed,
};

constexpr std::array allValidationPhases{
    NativeValidationPhase::idle,   NativeValidationPhase::preparing, NativeValidationPhase::building,
    NativeValidationPhase::saving, NativeValidationPhase::passed,    NativeValidationPhase::failed,
};

template <typename Enum, std::size_t N>
std::optional<Enum> fromRawValue(const std::array<Enum, N> &cases, QStringView raw)
{
    for (const Enum value : cases) {
        if (raw == rawValue(value))
            return value;
    }
    return std::nullopt;
}

// A JSON string literal, quotes and escapes included.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

QString rawValue(NativePreviewPlatform platform)
{
    switch (platform) {
    case NativePreviewPlatform::macOS:
        return u"macos"_s;
    case NativePreviewPlatform::iOSSimulator:
        return u"ios_simulator"_s;
    case NativePreviewPlatform::tvOSSimulator:
        return u"tvos_simulator"_s;
    case NativePreviewPlatform::watchOSSimulator:
        return u"watchos_simulator"_s;
    }
    return {};
}

std::optional<NativePreviewPlatform> nativePreviewPlatformFromRawValue(QStringView raw)
{
    return fromRawValue(allPlatforms, raw);
}

QString displayName(NativePreviewPlatform platform)
{
    switch (platform) {
    case NativePreviewPlatform::macOS:
        return u"Mac"_s;
    case NativePreviewPlatform::iOSSimulator:
        return u"iOS Simulator"_s;
    case NativePreviewPlatform::tvOSSimulator:
        return u"tvOS Simulator"_s;
    case NativePreviewPlatform::watchOSSimulator:
        return u"watchOS Simulator"_s;
    }
    return {};
}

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

QString rawValue(NativePreviewPhase phase)
{
    switch (phase) {
    case NativePreviewPhase::idle:
        return u"idle"_s;
    case NativePreviewPhase::preparing:
        return u"preparing"_s;
    case NativePreviewPhase::building:
        return u"building"_s;
    case NativePreviewPhase::running:
        return u"running"_s;
    case NativePreviewPhase::failed:
        return u"failed"_s;
    }
    return {};
}

std::optional<NativePreviewPhase> nativePreviewPhaseFromRawValue(QStringView raw)
{
    return fromRawValue(allPreviewPhases, raw);
}

QString rawValue(NativeValidationPhase phase)
{
    switch (phase) {
    case NativeValidationPhase::idle:
        return u"idle"_s;
    case NativeValidationPhase::preparing:
        return u"preparing"_s;
    case NativeValidationPhase::building:
        return u"building"_s;
    case NativeValidationPhase::saving:
        return u"saving"_s;
    case NativeValidationPhase::passed:
        return u"passed"_s;
    case NativeValidationPhase::failed:
        return u"failed"_s;
    }
    return {};
}

std::optional<NativeValidationPhase> nativeValidationPhaseFromRawValue(QStringView raw)
{
    return fromRawValue(allValidationPhases, raw);
}

NativePreviewPlatform NativePreviewSession::platform() const
{
    return macOS() ? NativePreviewPlatform::macOS : NativePreviewPlatform::iOSSimulator;
}

const QString &NativePreviewSession::taskID() const
{
    return std::visit([](const auto &session) -> const QString & { return session.taskID; }, value);
}

const QString &NativePreviewSession::headSha() const
{
    return std::visit([](const auto &session) -> const QString & { return session.headSha; }, value);
}

const QUrl &NativePreviewSession::buildLogURL() const
{
    return std::visit([](const auto &session) -> const QUrl & { return session.buildLogURL; }, value);
}

const QUrl &NativePreviewSession::checkoutURL() const
{
    return std::visit([](const auto &session) -> const QUrl & { return session.checkoutURL; }, value);
}

bool NativePreviewSession::ownsCheckout() const
{
    return std::visit([](const auto &session) { return session.ownsCheckout; }, value);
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
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue udid = object.value(u"simulatorUDID"_s);
    const QJsonValue bundle = object.value(u"bundleIdentifier"_s);
    const QJsonValue booted = object.value(u"wasBootedByCorvane"_s);
    if (!udid.isString() || !bundle.isString() || !booted.isBool())
        return std::nullopt;
    return IOSSimulatorPreviewMarker{
        .simulatorUDID = udid.toString(),
        .bundleIdentifier = bundle.toString(),
        .wasBootedByCorvane = booted.toBool(),
    };
}

} // namespace corvane
