#pragma once

#include "features/integrations/LocalCodexAuthentication.h"
#include "platform/Cancellation.h"
#include "platform/Error.h"
#include "platform/ProcessRunner.h"
#include "records/NativeCodexConnectionState.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class RunningProcess;

// Why a Codex sign-in on this machine did not end connected. Each case has
// its fixed sentence for the user.
class CodexLocalAuthError final : public UserFacingError {
public:
    enum class Kind {
        codexCLIUnavailable,
        processLaunchFailed,
        loginFailed,
        cancelled,
        authorizationFileMissing,
        authorizationFileInvalid,
    };

    static constexpr QStringView codexCLIUnavailableSentence =
        u"The official Codex CLI is not installed on this computer. Install Codex and try again.";
    static constexpr QStringView didNotCompleteSentence = u"Codex authorization did not complete. Try again.";
    static constexpr QStringView cancelledSentence = u"Codex authorization was cancelled.";
    static constexpr QStringView couldNotVerifySentence =
        u"Corvane could not verify the Codex authorization. Try again.";

    explicit CodexLocalAuthError(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString errorDescription() const override;

    friend bool operator==(const CodexLocalAuthError &a, const CodexLocalAuthError &b) { return a.m_kind == b.m_kind; }

private:
    Kind m_kind;
};

// Finds the Codex command line the user installed, runs its `login` on
// request and tells whether a usable sign-in is stored on this machine. It
// talks to no server: the sign-in happens inside the command line, which
// leaves "auth.json" in the Codex home folder; this service only reads that
// file, never writes it, and never logs or passes on the tokens in it.
//
// Lives on the main thread, like every caller: the bookkeeping of the one
// `login` process (the process and the cancel mark) is touched only there,
// so it needs no lock. The `login` child is waited for on the event loop,
// with no time limit: it ends when the user finishes or a cancel stops it.
// Destroying the service while `login` runs stops the child; the pending
// connect() then fails with `cancelled`.
class CodexLocalAuthService final : public QObject, public LocalCodexAuthentication {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CodexLocalAuthService)
public:
    using LocalAuthError = CodexLocalAuthError;

    // Where the Codex command line may be, after the two places in the home
    // folder, in this order.
    static QStringList defaultSystemLocations();

    // What the service reads of this machine. Tests hand in a temporary home
    // and environment; the defaults are the user's own.
    struct Surroundings {
        // The user's home folder; empty: QDir::homePath().
        QString homePath;
        // The app's environment: read for CODEX_HOME and given to `login`
        // unchanged. Absent: the process's own, read at each use.
        std::optional<ProcessEnvironment> environment;
        // The fixed places looked at after the home folder's two.
        QStringList systemLocations = defaultSystemLocations();
    };

    explicit CodexLocalAuthService(QObject *parent = nullptr);
    explicit CodexLocalAuthService(Surroundings surroundings, ProcessRunner runner = ProcessRunner(),
                                   QObject *parent = nullptr);
    ~CodexLocalAuthService() override;

    // The first executable file of: home + ".local/bin/codex", home +
    // ".codex/packages/standalone/current/bin/codex", then the system
    // locations. No search path is consulted. Throws codexCLIUnavailable.
    QString codexExecutablePath() const;

    // Runs `codex login` in the home folder with the app's environment and
    // waits for it; then checks "auth.json". Throws CodexLocalAuthError:
    // `cancelled` after cancel() or a cancelled token whatever the exit
    // status, `loginFailed` for any other unsuccessful end, then the two
    // authorization-file cases. Callers read the outcome with
    // localConnectionStatus().
    QCoro::Task<void> connect(CancellationToken cancellation = {}) override;

    // Marks the sign-in cancelled and stops a running `login` (its whole
    // process group). With none running yet, the mark stops it once it
    // starts; with no sign-in at all, the next connect() clears the mark.
    // Never throws. The two are the same operation.
    void cancelLogin() override;
    void cancel() { cancelLogin(); }

    // Connected when "auth.json" in the Codex home passes
    // isValidAuthorizationFile(); never fails. Both account fields and the
    // session stay empty.
    NativeCodexConnectionState localConnectionStatus() const override;

    // CODEX_HOME when set and not empty, taken as it is; otherwise home +
    // ".codex".
    QString codexHomePath() const;

    // Whether the file holds a usable sign-in: a readable regular file of 1
    // to 512,000 bytes, a JSON object whose "auth_mode" (else "authMode") is
    // "chatgpt" or "chatgpt_auth_tokens", with a "tokens" object holding a
    // non-empty access token ("access_token", else "accessToken") and
    // refresh token ("refresh_token", else "refreshToken").
    static bool isValidAuthorizationFile(const QString &path);

    static constexpr qint64 maximumAuthorizationFileSize = 512'000;

    // Whether a `login` process is running for this service.
    bool isLoginRunning() const { return m_activeProcess != nullptr; }

Q_SIGNALS:
    // The `login` process runs (and is recorded, so cancel() reaches it).
    void loginStarted();

private:
    QString homePath() const;
    ProcessEnvironment environment() const;
    // Runs `login` to its end; returns how it ended. Throws
    // processLaunchFailed, or cancelled when the service went away.
    QCoro::Task<ProcessResult> runCodexLogin(QString executable);
    void finishSignIn();

    Surroundings m_surroundings;
    ProcessRunner m_runner;
    // The running `login`, owned by connect()'s frame, and the token that
    // stops its group.
    RunningProcess *m_activeProcess = nullptr;
    CancellationToken m_activeStop;
    bool m_cancellationRequested = false;
};

} // namespace corvane
