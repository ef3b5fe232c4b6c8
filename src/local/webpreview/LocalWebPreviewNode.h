#pragma once

#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace corvane {

// What a web preview needs before a project's script runs: Node.js and npm
// found and put first on the sandbox's PATH, the installed dependencies of a
// package folder checked against (and recorded with) its manifests, the
// offline install command of each package manager, the copy that borrows the
// user's own installed packages, the diagnostics block of the preview log,
// the preview's read-only git runner and the sentences of a failed checkout.
//
// The static members read files or text only and may run on any thread. The
// two runners are coroutines on the caller's (main) thread, waiting on its
// event loop; the caller keeps the object alive until they end. Tools are
// the table's absolute paths; nothing here goes through a shell. The
// install itself runs in the preview sandbox, which the start flow owns.
class LocalWebPreviewNode final {
public:
    explicit LocalWebPreviewNode(ToolPaths tools = {}, ProcessRunner runner = ProcessRunner());

    static constexpr QStringView nodeNotFoundSentence = u"Node.js/npm could not be found on this computer";

    // Where Node.js is looked for after the app's and the environment's
    // PATH: Homebrew's Linux prefix, then "/usr/local/bin".
    static const QStringList &nodeSearchFolders();

    // The first executable file named `program` in the colon-separated
    // folders; empty and relative pieces are passed over.
    static std::optional<QString> findExecutable(const QString &program, const QString &searchPath);

    // The environment with PATH = the found node's folder, the found npm's
    // folder, then the app's PATH, the environment's PATH and
    // `extraFolders`, each folder once, in that order; every other variable
    // as it was. Throws LocalWebPreviewError::unavailable
    // (nodeNotFoundSentence) when node or npm is not in any of them.
    static ProcessEnvironment resolveNodeEnvironment(ProcessEnvironment environment,
                                                     const std::optional<QString> &appPath,
                                                     const QStringList &extraFolders = nodeSearchFolders());

    // The checkout's dependency state file.
    static QString dependencyStatePath(const QString &checkoutRoot);
    // Whether the package folder's "node_modules" (a real folder, not a link)
    // was set up from exactly its current manifests, for this package
    // folder. Any failure on the way answers false.
    static bool dependenciesAreCurrent(const QString &packageFolder, const QString &checkoutRoot);
    // Records the current manifests after a successful setup; writes nothing
    // when they cannot be read. Throws FileSystemError when the file cannot
    // be written.
    static void recordDependencyState(const QString &packageFolder, const QString &checkoutRoot);

    // The offline install command line, program name first (PATH finds it).
    // npm uses "ci" only with a "package-lock.json" in the package folder
    // itself.
    static QStringList installCommand(const QString &packageManager, const QString &packageFolder);

    // The arguments as a reader would retype them: bare when made only of
    // letters, digits and "_./:=+-", otherwise (and when empty) in single
    // quotes with each inner quote written as '\''. Separated by spaces.
    static QString quotedCommandLine(const QStringList &commandLine);
    // The block written to the preview log before the preview script starts:
    // working folder, command, PATH, the node and npm PATH finds, HOME and
    // NODE_OPTIONS. No final line feed.
    static QString launchDiagnostics(const QStringList &commandLine, const QString &workingFolder,
                                     const ProcessEnvironment &environment);

    // The sentence for the user when the checkout could not be prepared;
    // every detail quoted from the error is redacted and shortened first.
    static QString checkoutFailureMessage(const std::exception &error);
    static QString checkoutFailureMessage(const std::exception_ptr &error);

    // Runs git with exactly these arguments (no configuration prefix) in the
    // folder, in the app's own environment, with standard error merged into
    // standard output, and returns that output untrimmed (empty when it is
    // not UTF-8). Only for read-only queries. A non-zero exit throws
    // LocalWebPreviewError::checkoutFailed("Git command failed (<arguments>):
    // <redacted output>"); a git that cannot start throws its
    // ProcessLaunchError.
    QCoro::Task<QString> runGit(QStringList arguments, QString folder) const;

    // Runs the copy tool outside the sandbox with exactly these arguments, in
    // the app's own environment, and answers whether it exited with 0. A tool
    // that cannot start answers false. Never throws; logs nothing.
    QCoro::Task<bool> runHostDependencyCopy(QStringList arguments) const;
    // runHostDependencyCopy as the dependency reuse's copier. The object must
    // outlive every copy started through it.
    std::function<QCoro::Task<bool>(QStringList)> hostDependencyCopier() const;

private:
    ToolPaths m_tools;
    ProcessRunner m_runner;
};

} // namespace corvane
