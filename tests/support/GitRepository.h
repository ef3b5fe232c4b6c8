#pragma once

#include "platform/ProcessRunner.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace corvane::testing {

// A real git repository in a temporary folder, for tests. Its git commands
// run /usr/bin/git with a fixed identity, "main" as the first branch and no
// user or system configuration; a failing command throws
// std::runtime_error with git's message (GoogleTest reports it as a failure;
// this support library does not link GoogleTest, the benchmarks use it too).
class GitRepository final {
public:
    // An empty repository (`git init`) in a folder of its own.
    GitRepository();
    // A repository at `path`, which must not exist yet (e.g. below another
    // temporary folder, or behind a symbolic link).
    explicit GitRepository(const QString &path);
    GitRepository(const GitRepository &) = delete;
    GitRepository &operator=(const GitRepository &) = delete;

    // The folder, as a canonical path.
    QString path() const { return m_path; }
    QString filePath(const QString &relative) const;

    // Runs git in the folder with these arguments; returns standard output.
    // A non-zero exit throws std::runtime_error with git's message.
    QByteArray git(const QStringList &arguments) const;
    // As git(), but returns the exit status instead of failing.
    int tryGit(const QStringList &arguments, QByteArray *output = nullptr) const;

    // Writes a file (parents created), relative to the folder.
    void write(const QString &relative, const QByteArray &bytes) const;
    // Adds everything and commits; returns the new commit's full id.
    QString commit(const QString &message);
    // Writes, adds and commits one file; returns the new commit's full id.
    QString commitFile(const QString &relative, const QByteArray &bytes, const QString &message);
    // The full id of a revision ("HEAD", a branch...).
    QString revision(const QString &name = QStringLiteral("HEAD")) const;
    void setOrigin(const QString &url) const;

    // The same fixed git options and environment the class uses, for tests
    // that start git themselves. The environment is built from nothing: no
    // user or system git configuration, HOME as the test's, C messages.
    static QStringList fixedOptions();
    static ProcessEnvironment fixedEnvironment();
    // git() and tryGit() in any folder (a bare repository, for one).
    static QByteArray gitIn(const QString &workingDirectory, const QStringList &arguments);
    static int tryGitIn(const QString &workingDirectory, const QStringList &arguments, QByteArray *output = nullptr,
                        QByteArray *errorOutput = nullptr);

private:
    QTemporaryDir m_folder;
    QString m_path;
};

} // namespace corvane::testing
