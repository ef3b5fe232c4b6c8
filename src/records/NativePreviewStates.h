#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>
#include <variant>

namespace corvane {

// What this machine's native previews and validations publish to the
// screens: the platforms, the phases, whether a preview can run, and the
// state of the one preview and the one validation.

// The platform a native preview runs on. Raw values are also the wire values
// of native verification reports.
enum class NativePreviewPlatform {
    macOS,
    iOSSimulator,
    tvOSSimulator,
    watchOSSimulator,
};

QString rawValue(NativePreviewPlatform platform);
// Exact match only: "ios_simulator" is the simulator, "iOS_Simulator" is nothing.
std::optional<NativePreviewPlatform> nativePreviewPlatformFromRawValue(QStringView raw);
// The name that the preview sentences use for the platform ("Mac").
QString displayName(NativePreviewPlatform platform);

enum class NativePreviewPhase { idle, preparing, building, running, failed };
QString rawValue(NativePreviewPhase phase);
std::optional<NativePreviewPhase> nativePreviewPhaseFromRawValue(QStringView raw);

// The phases of one validation run, in the order they happen.
enum class NativeValidationPhase { idle, preparing, building, saving, passed, failed };
QString rawValue(NativeValidationPhase phase);
std::optional<NativeValidationPhase> nativeValidationPhaseFromRawValue(QStringView raw);

// Whether a native preview can run: ready, or unavailable with the sentence
// that tells the user why.
struct NativePreviewAvailability {
    enum class Kind { unavailable, ready };

    Kind kind = Kind::unavailable;
    QString reason; // unavailable only

    static NativePreviewAvailability ready() { return {.kind = Kind::ready, .reason = {}}; }
    static NativePreviewAvailability unavailable(QString reason)
    {
        return {.kind = Kind::unavailable, .reason = std::move(reason)};
    }
    bool isReady() const { return kind == Kind::ready; }

    friend bool operator==(const NativePreviewAvailability &, const NativePreviewAvailability &) = default;
};

// The platform is meaningful only when the availability is ready.
struct NativePreviewCapability {
    NativePreviewAvailability availability;
    NativePreviewPlatform platform = NativePreviewPlatform::macOS;

    friend bool operator==(const NativePreviewCapability &, const NativePreviewCapability &) = default;
};

struct MacOSNativePreviewSession {
    QString taskID;
    qint64 pullRequestNumber = 0;
    QString headSha;
    QUrl appURL;
    QUrl checkoutURL;
    QUrl derivedDataURL;
    QUrl buildLogURL;
    qint32 processIdentifier = 0;
    // The checkout was made for this preview and goes with it.
    bool ownsCheckout = false;

    friend bool operator==(const MacOSNativePreviewSession &, const MacOSNativePreviewSession &) = default;
};

struct IOSSimulatorNativePreviewSession {
    QString taskID;
    qint64 pullRequestNumber = 0;
    QString headSha;
    QString simulatorUDID;
    QString bundleIdentifier;
    QUrl appURL;
    QUrl checkoutURL;
    QUrl derivedDataURL;
    QUrl buildLogURL;
    // The launch booted the device, so stopping the preview shuts it down.
    bool wasBootedByCorvane = false;
    bool ownsCheckout = false;

    friend bool operator==(const IOSSimulatorNativePreviewSession &, const IOSSimulatorNativePreviewSession &) = default;
};

// A running preview: on the Mac or in the iOS Simulator.
struct NativePreviewSession {
    std::variant<MacOSNativePreviewSession, IOSSimulatorNativePreviewSession> value;

    NativePreviewPlatform platform() const;
    const MacOSNativePreviewSession *macOS() const { return std::get_if<MacOSNativePreviewSession>(&value); }
    const IOSSimulatorNativePreviewSession *iOSSimulator() const
    {
        return std::get_if<IOSSimulatorNativePreviewSession>(&value);
    }
    const QString &taskID() const;
    const QString &headSha() const;
    const QUrl &buildLogURL() const;
    const QUrl &checkoutURL() const;
    bool ownsCheckout() const;

    friend bool operator==(const NativePreviewSession &, const NativePreviewSession &) = default;
};

// What the one native preview of this machine is doing, and for which task.
struct NativePreviewState {
    NativePreviewPhase phase = NativePreviewPhase::idle;
    std::optional<QString> taskID;
    std::optional<QString> message;
    std::optional<NativePreviewSession> session;
    std::optional<QUrl> buildLogURL;

    // Phase idle and nothing else set.
    static NativePreviewState idle() { return {}; }

    friend bool operator==(const NativePreviewState &, const NativePreviewState &) = default;
};

// What the validation of a task's change on this machine is doing.
struct NativeValidationState {
    NativeValidationPhase phase = NativeValidationPhase::idle;
    std::optional<QString> taskID;
    std::optional<QString> message;
    // The commit being, or last, validated.
    std::optional<QString> headSha;
    std::optional<QUrl> buildLogURL;

    static NativeValidationState idle() { return {}; }

    friend bool operator==(const NativeValidationState &, const NativeValidationState &) = default;
};

} // namespace corvane
