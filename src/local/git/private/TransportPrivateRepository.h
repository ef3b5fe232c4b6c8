#pragma once

#include "local/git/TrustedLocalGitTransport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <variant>

// The transport's working parts: the throw-away private folder, the askpass
// script, the accepted command shapes and the steps that carry each one out.
// Only TrustedLocalGitTransport and its tests use these.
namespace corvane::gittransport {

using Runner = TrustedLocalGitTransport::Runner;
using Result = TrustedLocalGitTransport::Result;
using Failure = TrustedLocalGitTransport::Failure;

// "#!/bin/sh" and one `case` line: a user-name prompt is answered with
// "x-access-token", every other prompt with $CORVANE_GIT_TOKEN. It holds no
// secret; the token lives only in the environment of the one GitHub step.
QByteArray askpassScript();

// A fresh "corvane-git-XXXXXX" folder (mode 0700, by mkdtemp) in the
// temporary folder with an empty "empty" folder in it. Removed with
// everything in it when the object goes: on success, on a throw and when the
// coroutine that holds it is destroyed while suspended.
class PrivateFolder final {
public:
    // Throws Failure(invalidMetadata) when mkdtemp fails, FileSystemError
    // when "empty" cannot be made (the folder is removed first).
    PrivateFolder();
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    const QString &path() const { return m_path; }
    QString repositoryPath() const;
    QString templatePath() const;
    QString askpassPath() const;

private:
    QString m_path;
};

// Writes the askpass script in one atomic write, then makes it 0700.
// Throws FileSystemError.
void writeAskpass(const QString &path);

// Lines split at U+000A..U+000D, U+0085, U+2028 and U+2029, empty ones
// dropped (so a CR LF pair is one break).
QStringList splitLines(QStringView text);
// The text without line breaks (the same set) at either end.
QString trimLineBreaks(QStringView text);
// Exactly 40 hexadecimal digits.
bool isCommitId(QStringView text);

// The three command shapes the transport accepts, checked for form alone
// (the ref checks run git and come after).
struct CloneCommand {
    QString branch;
    // Absolute and clean.
    QString destination;
};
struct FetchCommand {
    // The arguments between "fetch" and "origin", unchanged.
    QStringList options;
    QString refspec;
    // The refspec's source when it is a ref (not a commit id); empty otherwise.
    QString sourceRef;
    QString destination;
};
struct PushCommand {
    // "refs/heads/" and the branch.
    QString destination;
};
using Command = std::variant<CloneCommand, FetchCommand, PushCommand>;

// Throws Failure(unsupportedOperation) for any other shape and
// Failure(invalidMetadata) for a malformed fetch refspec.
Command parseCommand(const QStringList &arguments, const QString &expectedRepository);

// Runs the hardening prefix followed by `arguments`; a non-zero status
// throws Failure(commandFailed) and drops the output.
QCoro::Task<Result> runStep(const Runner &runner, QStringList arguments, QString directory,
                            ProcessEnvironment environment);

// "init --bare" of the private repository, then the askpass script.
QCoro::Task<void> initialise(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated);

// `git check-ref-format` in the private folder; commandFailed when git
// refuses the name.
QCoro::Task<void> checkRef(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                           QString ref);

// The isolated environment plus the askpass script and the token.
ProcessEnvironment credentialEnvironment(const PrivateFolder &folder, const ProcessEnvironment &isolated,
                                         const QString &token);

QCoro::Task<Result> cloneSteps(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                               ProcessEnvironment credential, QString url, CloneCommand command);
QCoro::Task<Result> fetchSteps(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                               ProcessEnvironment credential, QString url, QString caller, FetchCommand command);
QCoro::Task<Result> pushSteps(const Runner &runner, const PrivateFolder &folder, ProcessEnvironment isolated,
                              ProcessEnvironment credential, QString url, QString caller, PushCommand command);

} // namespace corvane::gittransport
