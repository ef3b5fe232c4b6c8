#pragma once

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace corvane {

// What the web preview of this machine publishes to the screens: where a
// start stands, and the running preview. Folders are absolute paths;
// addresses a browser opens are loopback QUrls.

// Where a start stands, as the screens show it.
enum class LocalWebPreviewPhase {
    idle,
    preparing,
    starting,
    ready,
    failed,
};

// "idle", "preparing", "starting", "ready", "failed".
QString rawValue(LocalWebPreviewPhase phase);
// Exactly the five raw values, letter case included; anything else is none.
std::optional<LocalWebPreviewPhase> localWebPreviewPhaseFromRawValue(QStringView raw);
// preparing, starting and ready: a start is under way or a preview runs.
bool isBusy(LocalWebPreviewPhase phase);
// A phase hashes its raw value.
size_t qHash(LocalWebPreviewPhase phase, size_t seed = 0) noexcept;

// A running preview, as the service's start returns it.
struct LocalWebPreviewSession {
    QString taskID;
    QString repositoryID;
    int pullRequestNumber = 0;
    QString headSha;
    // The address that answered the readiness probe; opened in the browser.
    QUrl url;
    // The port of `url`, 0 when it carries none.
    int port = 0;
    // The preview checkout folder.
    QString checkoutURL;
    // The preview log file.
    QString logURL;
    // The preview command's process id; none when the built-in static
    // server serves the preview.
    std::optional<qint32> processIdentifier;

    friend bool operator==(const LocalWebPreviewSession &, const LocalWebPreviewSession &) = default;
};

// What the controller publishes to the screens.
struct LocalWebPreviewState {
    LocalWebPreviewPhase phase = LocalWebPreviewPhase::idle;
    // The task the state belongs to.
    std::optional<QString> taskID;
    // The sentence shown with the phase.
    std::optional<QString> message;
    // Present once ready.
    std::optional<LocalWebPreviewSession> session;
    // The log of the current or last start.
    std::optional<QString> logURL;

    // Phase idle, every other field absent; one shared value.
    static const LocalWebPreviewState &idle();

    friend bool operator==(const LocalWebPreviewState &, const LocalWebPreviewState &) = default;
};

// The answer of the availability checks: ready, or unavailable with the
// sentence that says why.
class LocalWebPreviewAvailability final {
public:
    static LocalWebPreviewAvailability ready() { return LocalWebPreviewAvailability(std::nullopt); }
    static LocalWebPreviewAvailability unavailable(QString reason)
    {
        return LocalWebPreviewAvailability(std::move(reason));
    }

    bool isReady() const { return !m_reason.has_value(); }
    // The user-facing reason; none when ready.
    const std::optional<QString> &reason() const { return m_reason; }

    friend bool operator==(const LocalWebPreviewAvailability &, const LocalWebPreviewAvailability &) = default;

private:
    explicit LocalWebPreviewAvailability(std::optional<QString> reason) : m_reason(std::move(reason)) {}

    std::optional<QString> m_reason;
};

} // namespace corvane
