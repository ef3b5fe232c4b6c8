#pragma once

#include "platform/ProcessRunner.h"
#include "records/LocalExecutionProviderKind.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// Everything needed to start one agent child process, as a provider builds
// it. The engine starts `executable` with `arguments` in the run's
// worktree, under exactly `environment` (it replaces the app's own), writes
// `input` to standard input and closes it, and reports `model` and
// `reasoningEffort` with the run's completion.
struct LocalProviderInvocation {
    QString executable; // absolute path of the agent program
    QStringList arguments;
    ProcessEnvironment environment;
    QByteArray input; // the prompt in UTF-8
    QString model;
    QString reasoningEffort;

    friend bool operator==(const LocalProviderInvocation &, const LocalProviderInvocation &) = default;
};

// A coding agent that builds its own command line (Claude Code; Codex
// command lines are built by the engine). Both checks run a short child
// process, so they are coroutines: the main thread keeps running while the
// agent answers. The provider must outlive every task it returns; its owner
// (the execution engine) holds it for its whole lifetime.
class LocalExecutionProvider {
public:
    virtual ~LocalExecutionProvider() = default;

    virtual LocalExecutionProviderKind kind() const = 0;
    // Whether the agent is installed and signed in on this machine. Never
    // fails: a failed check answers false.
    virtual QCoro::Task<bool> isConnected() = 0;
    // The child process of a run with this prompt, work mode and agent
    // session to resume. Throws when the agent cannot run; the engine then
    // fails the run.
    virtual QCoro::Task<LocalProviderInvocation> makeInvocation(QString prompt, std::optional<QString> workMode,
                                                                std::optional<QString> sessionID) = 0;

protected:
    LocalExecutionProvider() = default;
    LocalExecutionProvider(const LocalExecutionProvider &) = default;
    LocalExecutionProvider &operator=(const LocalExecutionProvider &) = default;
};

} // namespace corvane
