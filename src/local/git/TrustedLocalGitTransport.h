#pragma once

#include "platform/Error.h"
#include "platform/FileSystemError.h"
#include "platform/ProcessRunner.h"

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <utility>

namespace corvane {

// The one road by which a local run's clones, fetches and pushes reach GitHub
// with a token. It accepts exactly three command shapes, checks that the
// caller's `origin` (fetch and push) designates the task's repository, and
// carries the command out in a throw-away private bare repository with a
// built environment in which no user or system git configuration applies.
// Only that private repository talks to GitHub, always at the canonical
// address, and the token reaches git only through an askpass script reading
// CORVANE_GIT_TOKEN from the environment of that one step; never through an
// argument or a file. What comes in travels on to the caller's folder over
// the local file protocol.
//
// It starts no processes itself: every git step goes through the caller's
// Runner, one after the other; time limits and cancellation are the
// runner's. No state is kept between runs, and each run has its own private
// folder, removed on every way out.
class TrustedLocalGitTransport final {
public:
    TrustedLocalGitTransport() = delete;

    // The outcome of the last git step of a run; `status` is always 0 in a
    // returned result (a failing step throws).
    struct Result {
        qint32 status = 0;
        QString standardOutput;
        QString standardError;

        friend bool operator==(const Result &, const Result &) = default;
    };

    class Failure final : public UserFacingError {
    public:
        enum class Kind {
            invalidRepository,
            remoteMismatch,
            unsupportedOperation,
            invalidMetadata,
            commandFailed,
        };

        explicit Failure(Kind kind) : m_kind(kind) {}

        Kind kind() const { return m_kind; }
        QString errorDescription() const override;

        friend bool operator==(const Failure &left, const Failure &right) { return left.m_kind == right.m_kind; }
        friend size_t qHash(const Failure &failure, size_t seed = 0) { return ::qHash(int(failure.m_kind), seed); }

    private:
        Kind m_kind;
    };

    // Runs the git tool with exactly these arguments (each list already
    // begins with the hardening prefix) in `directory`, with `environment`
    // as the child's whole environment, to its end. Returns the exit status
    // and both complete outputs; throws when the process cannot be run.
    using Runner = std::function<QCoro::Task<Result>(QStringList arguments, QString directory,
                                                     ProcessEnvironment environment)>;

    // Carries out one networked command: `arguments` without the prefix,
    // first item "clone", "fetch" or "push". `directory` is the caller's
    // checkout (fetch, push; unused by a clone); `expectedRepository` the
    // task's "owner/name". Throws Failure, FileSystemError, or what the
    // runner throws.
    static QCoro::Task<Result> run(QStringList arguments, QString directory, QString expectedRepository,
                                   QString token, Runner runner);

    // "https://github.com/" + the repository + ".git", case kept. Throws
    // Failure(invalidRepository) unless the text is "owner/name" of ASCII
    // letters, digits, ".", "_" and "-" (neither part empty, "." or "..").
    static QString canonicalRemoteURL(const QString &expectedRepository);

    // Whether the remote URL designates the repository (case ignored): the
    // HTTPS address with or without ".git", "git@github.com:owner/name[.git]"
    // and "ssh://git@github.com/owner/name[.git]". Throws
    // Failure(invalidRepository) for an invalid expected repository.
    static bool remoteMatches(const QString &url, const QString &expectedRepository);

    // The environment of every step that neither reads `origin` nor talks to
    // GitHub: a fixed PATH, HOME and XDG_CONFIG_HOME in the private folder,
    // no user or system git configuration, no terminal prompt, the C locale.
    static ProcessEnvironment isolatedEnvironment(const QString &privateFolder);

    // Lends the caller's object folder (alternates) and shallow boundary to
    // the private bare repository at `privateRepository`. Throws
    // Failure(commandFailed / invalidMetadata), FileSystemError, or what the
    // runner throws.
    static QCoro::Task<void> borrowObjects(Runner runner, QString callerDirectory, ProcessEnvironment environment,
                                           QString privateRepository);
};

} // namespace corvane
