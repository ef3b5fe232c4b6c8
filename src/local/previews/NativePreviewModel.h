#pragma once

#include "local/previews/IOSVersion.h"
#include "records/NativePreviewStates.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace corvane {

// The SDK a build for the platform uses ("macosx", "iphonesimulator", ...).
QString sdkName(NativePreviewPlatform platform);
// The generic build destination of the simulators; none for the Mac.
std::optional<QString> buildDestination(NativePreviewPlatform platform);

// Everything a preview launch or a validation run needs. Folders are
// absolute paths.
struct NativePreviewRequest {
    // The user's own checkout of the repository, when known.
    std::optional<QString> sourceRepository;
    // The worktree a local run of the task left behind, previewed directly.
    std::optional<QString> retainedTaskWorktree;
    QString repositoryID;
    // "owner/name".
    QString repositoryFullName;
    QString taskID;
    // 0 for a branch-only preview.
    qint64 pullRequestNumber = 0;
    QString sourceBranch;
    // The exact commit to preview.
    QString headSha;
    // "owner/name" of the fork holding the head, when it differs.
    std::optional<QString> headRepository;
    bool branchOnly = false;
    QStringList changedPaths;
    NativePreviewPlatform platform = NativePreviewPlatform::macOS;

    friend bool operator==(const NativePreviewRequest &, const NativePreviewRequest &) = default;
};

// The outcome of one validation run, reported to the service.
struct NativeValidationResult {
    QString headSha;
    // "passed" or "failed".
    QString status;
    // One sentence.
    QString summary;
    QUrl logURL;

    friend bool operator==(const NativeValidationResult &, const NativeValidationResult &) = default;
};

// One usable simulator device of the simulator tool's listing.
struct SimulatorDevice {
    QString udid;
    QString name;
    // As the tool reports it ("Booted", "Shutdown").
    QString state;
    // The runtime key the device was listed under.
    QString runtimeIdentifier;
    // Dotted ("17.0"), or empty when the key names no readable iOS version.
    QString runtimeVersion;

    // "Booted" in any letter case.
    bool isBooted() const;

    friend bool operator==(const SimulatorDevice &, const SimulatorDevice &) = default;
};

struct SimulatorSelectionEvaluation {
    SimulatorDevice device;
    bool isCompatible = false;
    QString reason;

    friend bool operator==(const SimulatorSelectionEvaluation &, const SimulatorSelectionEvaluation &) = default;
};

struct SimulatorSelectionResult {
    // The required version text exactly as passed in.
    QString minimumDeploymentTarget;
    // One per device, in input order.
    QList<SimulatorSelectionEvaluation> evaluations;
    // The compatible devices, in input order.
    QList<SimulatorDevice> compatible;
    std::optional<SimulatorDevice> selected;
    // The rule that chose `selected`.
    std::optional<QString> selectedBy;

    friend bool operator==(const SimulatorSelectionResult &, const SimulatorSelectionResult &) = default;
};

// Stored as ".preview-ios-simulator.json" in a preview folder while a
// simulator preview runs, so that a later start can clean up after it.
struct IOSSimulatorPreviewMarker {
    QString simulatorUDID;
    QString bundleIdentifier;
    bool wasBootedByCorvane = false;

    // Compact JSON with exactly the three keys.
    QByteArray encoded() const;
    // All three keys required, with their types; none otherwise.
    static std::optional<IOSSimulatorPreviewMarker> decode(const QByteArray &bytes);

    friend bool operator==(const IOSSimulatorPreviewMarker &, const IOSSimulatorPreviewMarker &) = default;
};

// A tool's run to its end.
struct NativeCommandResult {
    // UTF-8; empty when not valid UTF-8, and always when the output went to
    // a log file.
    QString standardOutput;
    // UTF-8 (empty when not valid); with a log file, the last 4000
    // characters of the whole log after the command.
    QString standardError;
    qint32 terminationStatus = 0;

    friend bool operator==(const NativeCommandResult &, const NativeCommandResult &) = default;
};

// One Xcode project or workspace found in a checkout.
struct XcodeTargetCandidate {
    QUrl projectURL;
    // "-workspace" or "-project".
    QString projectFlag;
    QStringList schemes;
    bool isWorkspace = false;
    // Relative to the checkout root, as targets are listed for the user.
    QString relativePath;

    friend bool operator==(const XcodeTargetCandidate &, const XcodeTargetCandidate &) = default;
};

// The target chosen for one build.
struct BuildTarget {
    QString projectFlag;
    QUrl projectURL;
    QString scheme;
    NativePreviewPlatform platform = NativePreviewPlatform::macOS;
    bool isApplication = false;
    // Dotted ("17.0"); iOS targets whose settings name one only.
    std::optional<QString> minimumIOSDeploymentTarget;

    friend bool operator==(const BuildTarget &, const BuildTarget &) = default;
};

} // namespace corvane
