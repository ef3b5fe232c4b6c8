#pragma once

#include "local/execution/ClaudeCodeKeychain.h"
#include "local/execution/ClaudeCodeTerminal.h"
#include "local/execution/LocalExecutionProvider.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/ProcessRunner.h"
#include "platform/Sleep.h"
#include "records/ClaudeCodeConnectionState.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// The outcome of one short Claude Code command (the status check, the
// sign-out). A stream that is not valid UTF-8 is the empty text.
struct ClaudeCodeCommandResult {
    qint32 status = 0; // the exit status; 128 + the signal when a signal ended it
    QString standardOutput;
    QString standardError;

    friend bool operator==(const ClaudeCodeCommandResult &, const ClaudeCodeCommandResult &) = default;
};

// The model and effort label a Claude Code run uses.
struct ClaudeModelChoice {
    QString model;
    QString reasoningEffort;

    friend bool operator==(const ClaudeModelChoice &, const ClaudeModelChoice &) = default;
};

// Finds the claude program: its absolute path, or a thrown
// ClaudeCodeCredentialError::executableUnavailable.
using ClaudeExecutableResolver = std::function<QString()>;
// Runs a short command to its end: program, arguments, the child's whole
// environment. A failure to start, a time limit or a cancellation throws.
using ClaudeCommandRunner =
    std::function<QCoro::Task<ClaudeCodeCommandResult>(QString program, QStringList arguments,
                                                       ProcessEnvironment environment)>;

// What a provider is built on besides its key store; every empty or
// defaulted member means the real thing.
struct ClaudeExecutionProviderOptions {
    ClaudeExecutableResolver executableResolver; // empty: the program candidates
    ClaudeCommandRunner commandRunner;           // empty: the process runner with the command time limit
    ClaudeCodeTerminal terminal = ClaudeCodeTerminal();
    MonotonicClock clock = systemMonotonicClock();
    Sleeper sleeper = sleepFor; // waitForConnection's pause between checks
};

// Drives the Claude Code command-line program: finds it, asks it whether the
// user's Claude account is signed in, and builds the command line,
// environment and standard input of an agent run, a read-only planning run
// and a run on a stored API key; opens its sign-in or an interactive session
// in a terminal window, waits for a sign-in, signs out.
//
// It holds no state of its own: every check runs `claude auth status --json`
// again. Every child gets processEnvironment(): the credential and provider
// variables of the app are gone, so only the user's own Claude sign-in (or
// the stored API key, put into that one child's environment) is used. The
// API key never reaches an argument, a log or an error.
//
// All operations are coroutines on the main thread (the child processes are
// awaited on its event loop; nothing blocks it). The provider must outlive
// the tasks it returns; the execution engine holds it for its lifetime.
class ClaudeExecutionProvider final : public LocalExecutionProvider {
public:
    // Where the program is looked for first, in this order; the last lies
    // under the home folder. defaultProgramCandidates adds the Linux places
    // (AgentProgramLocations) after them.
    static inline const std::array<QString, 2> systemProgramCandidates = {
        QStringLiteral("/opt/homebrew/bin/claude"),
        QStringLiteral("/usr/local/bin/claude"),
    };
    static inline const QString homeProgramCandidate = QStringLiteral(".local/bin/claude");
    // The children's PATH when the app has none.
    static inline const QString fallbackPath =
        QStringLiteral("/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    // Taken out of every child's environment, in this order.
    static inline const std::array<QString, 10> removedEnvironmentVariables = {
        QStringLiteral("ANTHROPIC_API_KEY"),       QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
        QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN"), QStringLiteral("ANTHROPIC_BASE_URL"),
        QStringLiteral("CLAUDE_CODE_USE_BEDROCK"), QStringLiteral("CLAUDE_CODE_USE_VERTEX"),
        QStringLiteral("CLAUDE_CODE_USE_FOUNDRY"), QStringLiteral("OPENAI_API_KEY"),
        QStringLiteral("CODEX_ACCESS_TOKEN"),      QStringLiteral("CORVANE_GIT_TOKEN"),
    };
    static inline const QStringList statusCommand = {QStringLiteral("auth"), QStringLiteral("status"),
                                                     QStringLiteral("--json")};
    static inline const QStringList signInCommand = {QStringLiteral("auth"), QStringLiteral("login"),
                                                     QStringLiteral("--claudeai")};
    static inline const QStringList signOutCommand = {QStringLiteral("auth"), QStringLiteral("logout")};
    // A status check or sign-out that takes longer counts as failed; the
    // program only reads its local sign-in, so this is generous.
    static constexpr std::chrono::milliseconds defaultCommandTimeLimit{20000};
    static constexpr std::chrono::milliseconds defaultConnectionTimeout{300000};
    static constexpr std::chrono::milliseconds defaultPollInterval{2000};
    static constexpr std::chrono::milliseconds minimumPollInterval{250};

    explicit ClaudeExecutionProvider(ClaudeCodeKeychain keychain, ClaudeExecutionProviderOptions options = {});

    LocalExecutionProviderKind kind() const override { return LocalExecutionProviderKind::claude; }
    const ClaudeCodeKeychain &keychain() const { return m_keychain; }

    // The first candidate that is an executable file, read at call time.
    static ClaudeExecutableResolver candidateResolver(QStringList candidates);
    // The fixed candidates, the last under the current home folder.
    static QStringList defaultProgramCandidates();
    // Runs through `runner`; a child still running after `timeLimit` has
    // its group stopped and the call fails. Standard input is /dev/null.
    static ClaudeCommandRunner processCommandRunner(ProcessRunner runner = ProcessRunner(),
                                                    std::chrono::milliseconds timeLimit = defaultCommandTimeLimit);

    // The environment of every child: the app's, with PATH kept (or the
    // fallback when the app has none), the ten variables removed, and
    // DISABLE_AUTOUPDATER=1.
    static ProcessEnvironment processEnvironment(ProcessEnvironment appEnvironment = currentProcessEnvironment());
    // "deep" (any letter case): the large model with effort "high"; "design":
    // the standard model with "high"; anything else or none: "standard".
    static ClaudeModelChoice claudeModel(const std::optional<QString> &workMode);
    // The arguments of an agent run in this work mode, resuming the session
    // when one is given and not empty.
    static QStringList runArguments(const QString &model, const std::optional<QString> &sessionID);

    // Not installed when no program is found; connected only when the status
    // command exits 0 with a JSON object whose "loggedIn" is true; needs a
    // connection otherwise. Never fails.
    QCoro::Task<ClaudeCodeConnectionState> connectionState() const;
    QCoro::Task<bool> isConnected() override;

    // An agent run on the signed-in account. executableUnavailable without a
    // program, notAuthenticated unless connected.
    QCoro::Task<LocalProviderInvocation> makeInvocation(QString prompt, std::optional<QString> workMode,
                                                        std::optional<QString> sessionID) override;
    // A read-only planning run: the connection is checked first
    // (notAuthenticated), then the program is found.
    QCoro::Task<LocalProviderInvocation> makePlanInvocation(QString prompt) const;
    // An agent run that authenticates with the stored API key, which goes
    // into the child's environment only. No connection check; the key is
    // read first (missingKey, keychain), the program found last.
    QCoro::Task<LocalProviderInvocation> makeAPIKeyInvocation(QString prompt, std::optional<QString> workMode,
                                                              std::optional<QString> sessionID) const;

    // Opens the sign-in in a terminal window; returns once the terminal has
    // taken it, not when the sign-in ends.
    QCoro::Task<void> startTerminalLogin() const;
    // Opens an interactive session in `folder`; notAuthenticated unless
    // connected.
    QCoro::Task<void> openInTerminal(QString folder) const;
    // Checks the connection every `pollInterval` (at least a quarter second)
    // until it is connected (true) or `timeout` has passed (one last check
    // decides). Cancelled, it answers false without a further check. Never
    // fails.
    QCoro::Task<bool> waitForConnection(std::chrono::milliseconds timeout = defaultConnectionTimeout,
                                        std::chrono::milliseconds pollInterval = defaultPollInterval,
                                        CancellationToken cancellation = {}) const;
    // Runs `claude auth logout`; a non-zero exit fails with notAuthenticated.
    QCoro::Task<void> signOut() const;

private:
    QString resolveExecutable() const;
    QCoro::Task<void> requireConnection() const;

    ClaudeCodeKeychain m_keychain;
    ClaudeExecutableResolver m_executableResolver;
    ClaudeCommandRunner m_commandRunner;
    ClaudeCodeTerminal m_terminal;
    MonotonicClock m_clock;
    Sleeper m_sleeper;
};

} // namespace corvane
