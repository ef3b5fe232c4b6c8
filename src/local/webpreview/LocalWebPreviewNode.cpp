/*
 * Prepares the Node.js side of a web preview: it builds the search path, checks and records
 * installed packages, picks install commands, and words the log block and failure sentences. The
 * PATH that resolveNodeEnvironment writes is the one launchDiagnostics searches again, so the log
 * names the programs that path really finds. The dependency check and the recording build the same
 * pair, a package path relative to the checkout and a manifest fingerprint, which makes their
 * results comparable. The static members keep no state between calls, while the git and copy
 * runners use the tool paths and process runner given at construction.
 */
#include "local/webpreview/LocalWebPreviewNode.h"

#include "local/execution/LocalDependencyReuse.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewRecords.h"
#include "local/webpreview/LocalWebPreviewTargets.h"
#include "local/webpreview/RedactedPreviewOutput.h"
#include "platform/FileSystemError.h"
#include "platform/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <utility>

using namespace Qt::StringLiterals;

namespace corvane {

namespace {

// Commits are shown abbreviated, counted in user-perceived characters.
constexpr qsizetype shownCommitLength = 12;

// The absolute folders of a colon-separated search path, in order.
QStringList searchFolders(const QString &searchPath)
{
    QStringList folders;
    // An empty piece of a POSIX search path means the current folder, so it is dropped:
    // "/usr/bin::tools:/opt/x" gives "/usr/bin" and "/opt/x".
    for (const QString &piece : searchPath.split(u':', Qt::SkipEmptyParts)) {
        // A relative piece would be looked up from wherever the app or the
        // preview happens to stand, the pull request's own files included.
        if (QDir::isAbsolutePath(piece))
            folders.append(piece);
    }
    return folders;
}

// Keeps the first position of a folder, which is its priority. The comparison is textual, so
// "/opt/x" and "/opt/x/" count as two folders.
void appendOnce(QStringList &folders, const QString &folder)
{
    if (!folders.contains(folder))
        folders.append(folder);
}

QString decodedUTF8(const QByteArray &bytes)
{
    // Stateless makes a character cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back, waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens when the result becomes a QString, so it has to be stored before
    // hasError is asked.
    QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? QString() : decoded;
}

QString redacted(const QString &detail)
{
    return LocalWebPreviewDiagnostics::safeDiagnostic(detail);
}

QString checkoutErrorMessage(const LocalPullRequestCheckoutError &error)
{
    using Kind = LocalPullRequestCheckoutError::Kind;
    // Without a default case, a compiler that checks enum switches can report a kind that has no
    // sentence yet.
    switch (error.kind()) {
    case Kind::repositoryMismatch:
        return u"The selected local repository belongs to a different GitHub repository."_s;
    case Kind::worktreeOccupied:
        return u"The managed Web Preview checkout is already in use. Stop the existing preview and try again."_s;
    case Kind::dirtyWorktree:
        return u"The managed Web Preview checkout has uncommitted or untracked changes, so it was not refreshed."_s;
    case Kind::fetchFailed:
        return u"The exact pull request head could not be fetched. "_s + redacted(error.message());
    case Kind::authenticatedFetchFailed:
        return u"Corvane could not access the GitHub repository for this preview. Reconnect GitHub and try again."_s;
    case Kind::headShaUnavailable:
        return u"The fetched pull request did not contain head "_s
            + text::graphemePrefix(error.expected(), shownCommitLength) + u". "_s + redacted(error.message());
    case Kind::gitFailure:
        return u"Git could not prepare the exact pull request checkout. "_s + redacted(error.message());
    case Kind::repositoryNotFound:
        return u"No verified local repository is available."_s;
    case Kind::invalidBranch:
        return u"The pull request returned an invalid branch name."_s;
    case Kind::invalidHeadSHA:
        return u"The pull request returned an invalid head SHA."_s;
    }
    return {};
}

} // namespace

LocalWebPreviewNode::LocalWebPreviewNode(ToolPaths tools, ProcessRunner runner)
    : m_tools(std::move(tools))
    , m_runner(runner)
{
}

const QStringList &LocalWebPreviewNode::nodeSearchFolders()
{
    static const QStringList folders{u"/home/linuxbrew/.linuxbrew/bin"_s, u"/usr/local/bin"_s};
    return folders;
}

std::optional<QString> LocalWebPreviewNode::findExecutable(const QString &program, const QString &searchPath)
{
    for (const QString &folder : searchFolders(searchPath)) {
        const QString path = folder + u'/' + program;
        const QFileInfo file(path);
        // Both tests follow links, so a linked node is accepted, but the path returned is the
        // link's own. The isFile test keeps out folders, which usually carry the execute
        // permission too.
        if (file.isFile() && file.isExecutable())
            return path;
    }
    return std::nullopt;
}

ProcessEnvironment LocalWebPreviewNode::resolveNodeEnvironment(ProcessEnvironment environment,
                                                               const std::optional<QString> &appPath,
                                                               const QStringList &extraFolders)
{
    QStringList candidates;
    for (const QString &folder : searchFolders(appPath.value_or(QString())))
        appendOnce(candidates, folder);
    for (const QString &folder : searchFolders(environment.value(u"PATH"_s)))
        appendOnce(candidates, folder);
    // Joining the extra folders and splitting them again puts them through the same filter as the
    // two PATHs.
    for (const QString &folder : searchFolders(extraFolders.join(u':')))
        appendOnce(candidates, folder);

    const QString candidatePath = candidates.join(u':');
    const std::optional<QString> node = findExecutable(u"node"_s, candidatePath);
    const std::optional<QString> npm = findExecutable(u"npm"_s, candidatePath);
    if (!node || !npm)
        throw LocalWebPreviewError::unavailable(nodeNotFoundSentence.toString());

    // The node folder leads, so an npm beside that node wins over one found earlier. With
    // candidates "/a:/b", npm in both and node only in "/b", the result is "/b:/a" and npm now
    // comes from "/b".
    QStringList path;
    appendOnce(path, QFileInfo(*node).path());
    appendOnce(path, QFileInfo(*npm).path());
    for (const QString &folder : std::as_const(candidates))
        appendOnce(path, folder);
    environment.insert(u"PATH"_s, path.join(u':'));
    return environment;
}

QString LocalWebPreviewNode::dependencyStatePath(const QString &checkoutRoot)
{
    // There is one state file for the whole checkout, so recording a second package folder
    // replaces the record of the first.
    return QDir(checkoutRoot).filePath(PreviewDependencyState::fileName.toString());
}

bool LocalWebPreviewNode::dependenciesAreCurrent(const QString &packageFolder, const QString &checkoutRoot)
{
    // A linked node_modules belongs to whatever it points at (the user's own
    // checkout, typically), never to this checkout's manifests.
    const QFileInfo modules(QDir(packageFolder).filePath(u"node_modules"_s));
    // isDir is also true for a link to a folder, so the link has to be ruled out separately.
    if (modules.isSymLink() || !modules.isDir())
        return false;
    const std::optional<PreviewDependencyState> state = PreviewDependencyState::read(dependencyStatePath(checkoutRoot));
    if (!state)
        return false;
    const std::optional<LocalDependencyReuse::ManifestFingerprint> manifests =
        LocalDependencyReuse::manifestFingerprints(packageFolder, checkoutRoot);
    if (!manifests)
        return false;
    // Equal manifests are not enough: a record made for another package folder of this checkout
    // says nothing about the node_modules here.
    return state->packageRoot == LocalWebPreviewTargets::relativePath(packageFolder, checkoutRoot)
        && state->manifests == *manifests;
}

void LocalWebPreviewNode::recordDependencyState(const QString &packageFolder, const QString &checkoutRoot)
{
    // Fingerprinted after the install or copy has ended, so a manifest that the setup itself
    // changed is recorded as it now stands.
    const std::optional<LocalDependencyReuse::ManifestFingerprint> manifests =
        LocalDependencyReuse::manifestFingerprints(packageFolder, checkoutRoot);
    if (!manifests)
        return;
    const PreviewDependencyState state{
        .packageRoot = LocalWebPreviewTargets::relativePath(packageFolder, checkoutRoot),
        .manifests = *manifests,
    };
    const QString path = dependencyStatePath(checkoutRoot);
    const QByteArray bytes = state.toJSON();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier record whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(FileSystemError::Operation::writeFile, path, file.errorString());
}

QStringList LocalWebPreviewNode::installCommand(const QString &packageManager, const QString &packageFolder)
{
    // "npm ci" refuses to run without a lockfile, hence the plain install when there is none.
    if (packageManager == u"npm"_s) {
        if (QFileInfo::exists(QDir(packageFolder).filePath(u"package-lock.json"_s)))
            return {u"npm"_s, u"ci"_s};
        return {u"npm"_s, u"install"_s};
    }
    // For these three managers the flag makes the install fail when the lockfile would have to
    // change.
    if (packageManager == u"pnpm"_s)
        return {u"pnpm"_s, u"install"_s, u"--frozen-lockfile"_s};
    if (packageManager == u"yarn"_s)
        return {u"yarn"_s, u"install"_s, u"--immutable"_s};
    if (packageManager == u"bun"_s)
        return {u"bun"_s, u"install"_s, u"--frozen-lockfile"_s};
    return {packageManager, u"install"_s};
}

QString LocalWebPreviewNode::quotedCommandLine(const QStringList &commandLine)
{
    // The "+" demands at least one character, so an empty argument is quoted and stays visible as
    // ''.
    static const QRegularExpression bare(u"^[A-Za-z0-9_./:=+-]+$"_s);
    QStringList words;
    words.reserve(commandLine.size());
    for (const QString &argument : commandLine) {
        if (bare.match(argument).hasMatch()) {
            words.append(argument);
        } else {
            QString inner = argument;
            // A shell has no escape inside single quotes, so the quoting is closed, an escaped
            // quote added and the quoting reopened: don't becomes 'don'\''t'.
            inner.replace(u'\'', u"'\\''"_s);
            words.append(u'\'' + inner + u'\'');
        }
    }
    return words.join(u' ');
}

QString LocalWebPreviewNode::launchDiagnostics(const QStringList &commandLine, const QString &workingFolder,
                                               const ProcessEnvironment &environment)
{
    const QString path = environment.value(u"PATH"_s);
    const QString notFound = u"not found"_s;
    return u"\n--- Local Web Preview launch ---\nworking directory: "_s + workingFolder
        + u"\ncommand: "_s + quotedCommandLine(commandLine)
        + u"\nPATH: "_s + path
        + u"\nnode: "_s + findExecutable(u"node"_s, path).value_or(notFound)
        + u"\nnpm: "_s + findExecutable(u"npm"_s, path).value_or(notFound)
        + u"\nHOME: "_s + environment.value(u"HOME"_s)
        + u"\nNODE_OPTIONS: "_s + environment.value(u"NODE_OPTIONS"_s)
        + u"\nstdout/stderr: combined in this preview log"_s;
}

QString LocalWebPreviewNode::checkoutFailureMessage(const std::exception &error)
{
    if (const auto *checkoutError = dynamic_cast<const LocalPullRequestCheckoutError *>(&error))
        return checkoutErrorMessage(*checkoutError);
    return u"The exact pull request checkout could not be verified. "_s + redacted(describeError(error));
}

QString LocalWebPreviewNode::checkoutFailureMessage(const std::exception_ptr &error)
{
    // Rethrowing is the way to reach the exception inside the pointer; rethrowing a null pointer
    // is undefined, so null skips to the general sentence below. Catching by reference keeps the
    // real type for the other overload's dynamic_cast.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &thrown) {
        return checkoutFailureMessage(thrown);
    } catch (...) {
    }
    return u"The exact pull request checkout could not be verified. "_s + redacted(describeError(error));
}

QCoro::Task<QString> LocalWebPreviewNode::runGit(QStringList arguments, QString folder) const
{
    ProcessRequest request;
    request.program = m_tools.git;
    // Copied, not moved, because the failure sentence below still needs the arguments.
    request.arguments = arguments;
    request.workingDirectory = folder;
    // The app's own environment, unchanged: these are read-only queries of
    // a checkout the app made itself.
    request.environment = std::nullopt;
    // Git explains failures on standard error, so merging brings that text into the sentence. A
    // warning on success lands in the returned output too, which callers have to allow for.
    request.mergeOutput = true;
    const ProcessResult result = co_await m_runner.run(std::move(request));
    const QString output = decodedUTF8(result.standardOutput);
    if (!result.succeeded()) {
        throw LocalWebPreviewError::checkoutFailed(u"Git command failed ("_s + arguments.join(u' ') + u"): "_s
                                                   + redacted(output));
    }
    co_return output;
}

QCoro::Task<bool> LocalWebPreviewNode::runHostDependencyCopy(QStringList arguments) const
{
    ProcessRequest request;
    request.program = m_tools.copy;
    request.arguments = std::move(arguments);
    request.environment = std::nullopt;
    try {
        const ProcessResult result = co_await m_runner.run(std::move(request));
        // Only the exit status counts; whatever the tool printed is dropped.
        co_return result.succeeded();
    } catch (const std::exception &) {
        // A copy tool that cannot start is a failed copy, not an error.
    }
    co_return false;
}

std::function<QCoro::Task<bool>(QStringList)> LocalWebPreviewNode::hostDependencyCopier() const
{
    // The lambda only starts the coroutine and is not one itself, so a running copy depends on
    // this object, not on the std::function that started it.
    return [this](QStringList arguments) { return runHostDependencyCopy(std::move(arguments)); };
}

} // namespace corvane
