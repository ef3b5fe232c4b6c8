#pragma once

#include "local/previews/NativePreviewError.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvane {

enum class NativePreviewPhase { idle, preparing, building, running, failed };

// What the one native preview of this machine is doing, and for which task.
struct NativePreviewState {
    NativePreviewPhase phase = NativePreviewPhase::idle;
    std::optional<QString> taskID;
    std::optional<QString> message;
    std::optional<QString> session;
    std::optional<QUrl> buildLogURL;

    // Phase idle and nothing else set.
    static NativePreviewState idle() { return {}; }

    friend bool operator==(const NativePreviewState &, const NativePreviewState &) = default;
};

// The phases of one validation run, in the order they happen.
enum class NativeValidationPhase { idle, preparing, building, saving, passed, failed };

// What the validation of a task's branch on this machine is doing.
struct NativeValidationState {
    NativeValidationPhase phase = NativeValidationPhase::idle;
    std::optional<QString> taskID;
    std::optional<QString> message;
    std::optional<QString> headSha;
    std::optional<QUrl> buildLogURL;

    static NativeValidationState idle() { return {}; }

    friend bool operator==(const NativeValidationState &, const NativeValidationState &) = default;
};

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

struct NativePreviewCapability {
    NativePreviewAvailability availability;
    NativePreviewPlatform platform = NativePreviewPlatform::macOS;

    friend bool operator==(const NativePreviewCapability &, const NativePreviewCapability &) = default;
};

namespace nativePreview {
// Why nothing can be previewed or validated here: the builds need Xcode.
inline const QString notAvailableHere =
    QStringLiteral("Native previews need Xcode on a Mac and are not available on this machine.");
} // namespace nativePreview

// The app's one controller of the running native preview. Lives on the main
// thread; stateChanged() follows every change of state().
class NativePreviewController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual NativePreviewState state() const = 0;

    // Preparing, building or running: a second preview cannot start.
    bool isBusy() const;

Q_SIGNALS:
    void stateChanged();
};

// The app's one controller of validation runs on this machine.
class NativeValidationController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual NativeValidationState state() const = 0;

Q_SIGNALS:
    void stateChanged();
};

// The controllers of a machine that cannot build native apps: always idle.
class IdleNativePreviewController final : public NativePreviewController {
    Q_OBJECT
public:
    using NativePreviewController::NativePreviewController;
    NativePreviewState state() const override { return NativePreviewState::idle(); }
};

class IdleNativeValidationController final : public NativeValidationController {
    Q_OBJECT
public:
    using NativeValidationController::NativeValidationController;
    NativeValidationState state() const override { return NativeValidationState::idle(); }
};

// Decides from a task branch's changed files whether its app can be
// previewed, and on which platform. Never fails.
class NativePreviewService {
public:
    virtual ~NativePreviewService() = default;

    // changedPaths: the branch's changed files, repository-relative;
    // localCheckoutPath: a checkout to look into, when there is one.
    virtual NativePreviewCapability taskPreviewCapability(const QStringList &changedPaths,
                                                          const std::optional<QString> &localCheckoutPath,
                                                          const QString &repositoryFullName) const = 0;
};

// The service of a machine without Xcode: unavailable, saying why.
class IdleNativePreviewService final : public NativePreviewService {
public:
    NativePreviewCapability taskPreviewCapability(const QStringList &changedPaths,
                                                  const std::optional<QString> &localCheckoutPath,
                                                  const QString &repositoryFullName) const override;

    // One instance for everyone who needs the idle answer.
    static const IdleNativePreviewService &shared();
};

} // namespace corvane
