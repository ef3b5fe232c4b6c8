#pragma once

#include "platform/ProcessRunner.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace corvane::testing {

// One git command the fake saw: its arguments (without the program), its
// working folder and its whole environment, as the code under test gave them.
struct RecordedGitCall {
    QStringList arguments;
    QString workingDirectory;
    ProcessEnvironment environment;
    // The fake asked GIT_ASKPASS for a user name and a password, as GitHub's
    // HTTPS service makes git do for a private repository or a push.
    bool askedForCredentials = false;
};

// A stand-in for GitHub's git service: bare repositories in a temporary
// folder, and a git wrapper (gitPath(), handed to the code under test as its
// git tool) that, for the one command it runs, makes every
// "https://github.com/<owner>/<name>.git" address, on the command line or in
// a remote, reach the bare repository of that name, then runs /usr/bin/git.
//
// Credentials work as GitHub's would: reading a private repository or
// pushing to any repository takes them from the credential helpers of the
// command's configuration, as git does first, else asks GIT_ASKPASS for the
// user name (which must be "x-access-token") and the password (which must be
// the repository's token);
// a missing askpass, a wrong answer or an unknown repository fails the
// command with git's usual message and status 128. Every command is
// recorded, with its environment, in the order run.
//
// The wrapper is a copy of the program fake_github_git in the fake's folder;
// it finds the fake's configuration beside itself, so no environment
// variable or shell stands between the code under test and what is recorded.
// The fake's folder lies outside TMPDIR (see TestEnvironment), so that
// checks of the temporary folder see only the code under test's files.
//
// Lives for one test; its folder is removed with it.
class FakeGitHub final {
public:
    FakeGitHub();
    FakeGitHub(const FakeGitHub &) = delete;
    FakeGitHub &operator=(const FakeGitHub &) = delete;

    // The wrapper to pass as the git tool (an absolute path).
    QString gitPath() const;

    // Creates an empty bare repository served at
    // "https://github.com/<fullName>.git" (the name as written here or in
    // lower case). With a token the repository is private: reading it
    // needs that token. Pushing always needs `token` (or, for a public
    // repository given none, is refused). Returns the bare repository's path.
    QString addRepository(const QString &fullName, const std::optional<QString> &token = std::nullopt);
    QString repositoryPath(const QString &fullName) const;
    // From now on a fetch from the repository that names a commit by its
    // id ("+<40 hex digits>:<ref>") fails as a server that serves only its
    // refs would fail it; branches and other refs still fetch.
    void refuseFetchesByCommitID(const QString &fullName);
    // "https://github.com/<fullName>.git"
    static QString url(const QString &fullName);

    // Pushes `revision` of a local repository into the fake repository's ref
    // (e.g. "refs/heads/main", "refs/pull/42/head"), with plain git, not
    // through the wrapper and not recorded.
    void publish(const QString &fullName, const QString &localRepository, const QString &revision,
                 const QString &ref) const;
    // The full commit id of a ref in the fake repository; empty when absent.
    QString refTarget(const QString &fullName, const QString &ref) const;

    // Every command run through the wrapper so far, oldest first.
    QList<RecordedGitCall> calls() const;
    void clearCalls();

private:
    struct Repository {
        QString fullName;
        QString path;
        std::optional<QString> token;
        bool refusesCommitIDs = false;
    };

    QString callsLogPath() const;
    void writeConfiguration() const;

    QTemporaryDir m_folder;
    QString m_path; // m_folder's, canonical
    QList<Repository> m_repositories;
};

} // namespace corvane::testing
