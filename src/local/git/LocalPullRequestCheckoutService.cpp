/*
 * Prepares git checkouts of pull requests by running git as a child process, and inspects or
 * removes them. prepare builds or reuses a checkout of its own under the app's data folder, while
 * preparePreviewWorktree adds a linked worktree to a local repository; both pass through
 * fetchPullRequest, which stores the head under a private ref, and then resolveCheckoutRevision,
 * which picks what to check out. Fetches with a token run with the hardening arguments and an
 * askpass environment, other commands with the plain arguments. A half-built checkout or worktree
 * is cleaned up before the first failure is thrown on.
 */
#include "local/git/LocalPullRequestCheckoutService.h"

#include "local/git/GitHardening.h"
#include "local/git/LocalPreviewGitAuthentication.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "platform/FileSystemError.h"
#include "local/git/TrustedLocalGitTransport.h"
#include "platform/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <filesystem>
#include <system_error>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

using CheckoutError = LocalPullRequestCheckoutError;

const QString invalidPullRequestNumberMessage = u"The pull request number was invalid."_s;
const QString relativeRemoteMessage = u"The remote to fetch from was not an absolute URL."_s;
const QString forkRemoteName = u"corvane-pr"_s;

// Argument lists are named before they are awaited: g++ 12 cannot build a
// braced list inside a co_await expression.
const QStringList showTopLevel{u"rev-parse"_s, u"--show-toplevel"_s};
// Prints nothing when HEAD is detached, which reads as an empty answer and not as a failure.
const QStringList showCurrentBranch{u"branch"_s, u"--show-current"_s};
const QStringList showHead{u"rev-parse"_s, u"HEAD"_s};
const QStringList showOrigin{u"remote"_s, u"get-url"_s, u"origin"_s};
const QStringList showForkRemote{u"remote"_s, u"get-url"_s, forkRemoteName};
const QStringList showGitDir{u"rev-parse"_s, u"--git-dir"_s};
const QStringList showCommonDir{u"rev-parse"_s, u"--git-common-dir"_s};
// The explicit untracked mode overrides a user's status.showUntrackedFiles setting, which could
// otherwise hide new files from the dirty checks.
const QStringList listChanges{u"status"_s, u"--porcelain"_s, u"--untracked-files=all"_s};

// Goes through Qt's file name encoding, so that std::filesystem names the same file as the Qt
// calls on the same path.
std::filesystem::path fileSystemPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// An absolute, clean path; a relative one is resolved once, here, against
// the current folder, and every later use sees the same folder.
QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Also true for a symbolic link that leads nowhere.
bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// canonicalFilePath is empty for a path that does not exist, so without the emptiness test two
// missing folders would count as the same one.
bool isSameFolder(const QString &a, const QString &b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// Folders that already exist are no error, so callers need not check first.
void makeFolders(const QString &path)
{
    std::error_code error;
    std::filesystem::create_directories(fileSystemPath(path), error);
    if (error)
        throw FileSystemError(FileSystemError::Operation::createFolder, path,
                                   QString::fromStdString(error.message()));
}

// A folder that is already gone counts as removed; only a real failure throws.
void removeFolder(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(fileSystemPath(path), error);
    if (error)
        throw FileSystemError(FileSystemError::Operation::removeFolder, path,
                                   QString::fromStdString(error.message()));
}

// For cleaning up after another failure: an error here is dropped so that it cannot replace the
// one being reported.
void removeQuietly(const QString &path)
{
    std::error_code ignored;
    std::filesystem::remove_all(fileSystemPath(path), ignored);
}

// None when the bytes are not valid UTF-8 (a cut-off sequence included).
std::optional<QString> decodedUTF8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of something kept for a next
    // call, and ConvertInitialBom keeps a leading byte order mark as a character instead of
    // dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The decoding happens in the conversion to QString. With auto here, hasError below would be
    // asked before a byte had been decoded.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString githubURL(const QString &fullName)
{
    return u"https://github.com/"_s + fullName + u".git"_s;
}

// GitHub ignores case in owner and repository names. The same comparison serves for commit IDs,
// whose hex digits may come in either case; it compares whole strings, so a shortened ID does not
// equal the full one.
bool sameRepository(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A throw (an invalid expected repository) counts as no.
bool matchesRepository(const QString &url, const QString &repositoryFullName)
{
    try {
        return TrustedLocalGitTransport::remoteMatches(url, repositoryFullName);
    } catch (...) {
        return false;
    }
}

// An empty token counts as no token, so the fetch goes ahead without credentials; handed on, it
// would make withAskpassEnvironment throw.
std::optional<QString> presentToken(const IsolatedPullRequestCheckoutRequest &request)
{
    if (request.gitToken && !request.gitToken->isEmpty())
        return request.gitToken;
    return std::nullopt;
}

bool hasHeadRepository(const IsolatedPullRequestCheckoutRequest &request)
{
    return request.headRepository && !request.headRepository->isEmpty();
}

// The first code point of a grapheme decides whether it is a letter or a
// number, so a letter with combining marks stays whole.
bool isLetterOrNumber(QStringView grapheme)
{
    if (grapheme.isEmpty())
        return false;
    // Characters outside the basic plane take two UTF-16 units. Looking at the first unit alone
    // would class such a letter as a lone surrogate and have it replaced by a dash.
    char32_t first = grapheme.at(0).unicode();
    if (grapheme.at(0).isHighSurrogate() && grapheme.size() > 1 && grapheme.at(1).isLowSurrogate())
        first = QChar::surrogateToUcs4(grapheme.at(0), grapheme.at(1));
    return QChar::isLetterOrNumber(first);
}

} // namespace

LocalPullRequestCheckoutService::LocalPullRequestCheckoutService(ToolPaths tools, ProcessRunner runner)
    : m_tools(std::move(tools))
    , m_runner(runner)
{
}

// The limit is 80 graphemes, so a letter is not parted from its combining marks. The cut comes
// after the trimming of the ends, so a shortened name can end in a dash again.
QString LocalPullRequestCheckoutService::sanitizedPathComponent(const QString &component)
{
    return text::graphemePrefix(sanitizedPathComponentWithoutLimit(component), 80);
}

// Replaces each grapheme that is not a letter, a number, "-" or "_" by one dash, then strips
// dashes and underscores from both ends. "fix/login #12" becomes "fix-login--12", and "../x"
// becomes "---x" and then "x", so the result has no path separator and cannot climb out of its
// folder.
QString LocalPullRequestCheckoutService::sanitizedPathComponentWithoutLimit(const QString &component)
{
    QString replaced;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, component);
    qsizetype start = 0;
    // toNextBoundary gives the end of the current grapheme and -1 after the last one; start trails
    // it by one step.
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QStringView grapheme = QStringView(component).mid(start, end - start);
        start = end;
        if (grapheme.isEmpty())
            continue;
        if (grapheme == u"-" || grapheme == u"_" || isLetterOrNumber(grapheme))
            replaced += grapheme;
        else
            replaced += u'-';
    }
    qsizetype first = 0;
    qsizetype last = replaced.size();
    while (first < last && (replaced.at(first) == u'-' || replaced.at(first) == u'_'))
        ++first;
    while (last > first && (replaced.at(last - 1) == u'-' || replaced.at(last - 1) == u'_'))
        --last;
    const QString result = replaced.mid(first, last - first);
    // Input made up only of replaced or stripped characters, such as "../..", would leave an empty
    // name, which would point at the containing folder itself.
    if (result.isEmpty())
        return u"task"_s;
    return result;
}

// Accepts 7 to 64 hex digits in either case, shortened IDs included. It checks the form alone;
// whether the commit exists is asked of git in resolveCheckoutRevision.
bool LocalPullRequestCheckoutService::isValidCommitID(const QString &candidate)
{
    const QString id = text::trimmed(candidate);
    if (id.size() < 7 || id.size() > 64)
        return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
}

// Checks a name before it goes into git arguments and refspecs. A leading dash could be read as an
// option, and ".." and "@{" have a meaning of their own in git's revision syntax.
bool LocalPullRequestCheckoutService::isSafeBranchName(const QString &name)
{
    if (name.isEmpty() || text::graphemeCount(name) > 240 || name.startsWith(u'-'))
        return false;
    if (name.contains(u".."_s) || name.contains(u"@{"_s) || name.contains(u'\\'))
        return false;
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    // Refuses names such as "a/./b", where one segment is just a dot.
    return std::none_of(pieces.cbegin(), pieces.cend(),
                        [](const QString &piece) { return piece == u"."_s || piece == u".."_s; });
}

std::optional<QString> LocalPullRequestCheckoutService::githubRepositoryName(const QString &remoteURL)
{
    static const QString prefixes[] = {u"https://github.com/"_s, u"http://github.com/"_s, u"git@github.com:"_s};
    const QString url = text::trimmed(remoteURL).toLower();
    for (const QString &prefix : prefixes) {
        if (!url.startsWith(prefix))
            continue;
        QString rest = url.mid(prefix.size());
        if (rest.endsWith(u".git"_s))
            rest.chop(4);
        const QStringList pieces = rest.split(u'/', Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            return std::nullopt;
        return pieces.join(u'/');
    }
    return std::nullopt;
}

QString LocalPullRequestCheckoutService::failureMessage(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const LocalPullRequestCheckoutError *>(&error))
        return own->errorDescription();
    return describeError(error);
}

// Unpacks the pointer by rethrowing it, so that a std::exception gets the same wording as in the
// other overload. A null pointer gives an empty message.
QString LocalPullRequestCheckoutService::failureMessage(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return failureMessage(e);
    } catch (...) {
        return describeError(error);
    }
}

const QStringList &LocalPullRequestCheckoutService::hardeningArguments()
{
    return gitHardeningArguments();
}

const QStringList &LocalPullRequestCheckoutService::plainCommandArguments()
{
    // A pull request's tree may name its own hooks folder (through a hooks
    // path in the user's configuration) or a monitor program; neither may
    // run while the service checks out someone else's code.
    static const QStringList arguments{
        u"-c"_s, u"core.hooksPath=/dev/null"_s,
        u"-c"_s, u"core.fsmonitor=false"_s,
    };
    return arguments;
}

const QStringList &LocalPullRequestCheckoutService::worktreesPathComponents()
{
    static const QStringList components{u"worktrees"_s};
    return components;
}

// For pull request 42 this is refs/remotes/origin/corvane/pr/42. Being under refs/remotes, it
// leaves the local branches alone, and a later fetch of the same number overwrites it.
QString LocalPullRequestCheckoutService::pullRequestRef(int pullRequestNumber)
{
    return u"refs/remotes/origin/corvane/pr/"_s + QString::number(pullRequestNumber);
}

// Empty when the platform names no data folder. Callers must test for that before appending to it,
// or they would build a path from the root.
QString LocalPullRequestCheckoutService::applicationSupportPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    return data + u"/Corvane"_s;
}

// The one place where git is run, apart from applyPatch. A failed launch and a non-zero exit both
// become gitFailure, so callers have a single error to handle; other exceptions from the runner
// pass through unchanged. Output that is not valid UTF-8 is returned as empty.
QCoro::Task<QString> LocalPullRequestCheckoutService::runGitCommand(QStringList arguments, QString directory,
                                                                    std::optional<ProcessEnvironment> environment) const
{
    ProcessRequest request{
        .program = m_tools.git,
        .arguments = std::move(arguments),
        .workingDirectory = std::move(directory),
        .environment = std::move(environment),
    };
    ProcessResult result;
    try {
        result = co_await m_runner.run(std::move(request));
    } catch (const ProcessLaunchError &error) {
        throw CheckoutError::gitFailure(error.errorDescription());
    }
    const QString output = decodedUTF8(result.standardOutput).value_or(QString());
    if (result.succeeded())
        co_return output;
    // Standard output takes the place of standard error only when the latter cannot be decoded.
    const QString message = decodedUTF8(result.standardError).value_or(output);
    throw CheckoutError::gitFailure(text::trimmed(message));
}

QCoro::Task<QString> LocalPullRequestCheckoutService::runGit(QStringList arguments, QString directory,
                                                             std::optional<ProcessEnvironment> environment) const
{
    // The -c settings are options of git itself and must come before the subcommand.
    co_return co_await runGitCommand(plainCommandArguments() + arguments, std::move(directory), std::move(environment));
}

// Used for the fetches that carry a token. It drops the output, since these callers only need to
// know whether git succeeded.
QCoro::Task<void> LocalPullRequestCheckoutService::runHardenedGit(QStringList arguments, QString directory,
                                                                  std::optional<ProcessEnvironment> environment) const
{
    co_await runGitCommand(hardeningArguments() + arguments, std::move(directory), std::move(environment));
}

// For questions where a failure is itself an answer: none means that git failed, an empty string
// that it succeeded and printed nothing. Callers that need a value have to test for both.
QCoro::Task<std::optional<QString>> LocalPullRequestCheckoutService::answerOf(QStringList arguments,
                                                                              QString directory) const
{
    try {
        const QString output = co_await runGit(std::move(arguments), std::move(directory));
        co_return text::trimmed(output);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

// Returns the checkout's path. With a source repository, the origin URL comes from there and must
// name the requested repository; without one, it is built from the name. Branch and commit are
// checked before a folder is made, so a bad request leaves nothing on disk. An existing checkout
// is returned, refreshed or refused; otherwise a new one is built and removed again if a step
// fails.
QCoro::Task<QString> LocalPullRequestCheckoutService::prepare(IsolatedPullRequestCheckoutRequest request) const
{
    std::optional<QString> source;
    QString originURL;
    if (!request.sourceRepository) {
        originURL = githubURL(request.repositoryFullName);
    } else {
        const QString given = standardized(*request.sourceRepository);
        if (!QFileInfo(given).isDir())
            throw CheckoutError::repositoryNotFound();
        const QString topLevel = text::trimmed(co_await runGit(showTopLevel, given));
        if (topLevel.isEmpty())
            throw CheckoutError::repositoryNotFound();
        // The given folder may lie inside the repository; the clone below needs its top level.
        source = standardized(topLevel);
        originURL = text::trimmed(co_await runGit(showOrigin, *source));
        const std::optional<QString> name = githubRepositoryName(originURL);
        if (!name)
            throw CheckoutError::repositoryMismatch(request.repositoryFullName, originURL);
        if (*name != text::trimmed(request.repositoryFullName).toLower())
            throw CheckoutError::repositoryMismatch(request.repositoryFullName, *name);
    }

    if (!isSafeBranchName(request.branch))
        throw CheckoutError::invalidBranch();
    if (request.headSha && !isValidCommitID(*request.headSha))
        throw CheckoutError::invalidHeadSHA();

    const QString support = applicationSupportPath();
    if (support.isEmpty())
        throw FileSystemError(FileSystemError::Operation::createFolder, u"Corvane"_s,
                                   u"The data folder is unknown."_s);
    QString container = support;
    for (const QString &component : request.storagePathComponents)
        container += u'/' + sanitizedPathComponent(component);
    makeFolders(container);
    // Task "a/b" with pull request 42 gives "a-b-pr-42". The same request thus finds its earlier
    // checkout again, and an explicit target name replaces this scheme.
    const QString checkoutName = request.targetName
        ? sanitizedPathComponent(*request.targetName)
        : sanitizedPathComponent(request.taskID) + u"-pr-"_s + QString::number(request.pullRequestNumber);
    const QString checkout = container + u'/' + checkoutName;

    if (existsAt(checkout)) {
        const std::optional<QString> topLevel = co_await answerOf(showTopLevel, checkout);
        const std::optional<QString> current = co_await answerOf(showCurrentBranch, checkout);
        // git answers with the resolved path; the data folder may sit behind
        // a symbolic link.
        if (!topLevel || !isSameFolder(*topLevel, checkout) || !current || *current != request.branch)
            throw CheckoutError::worktreeOccupied(checkout);

        const bool refresh = request.headSha && request.refreshIfHeadChanged;
        if (refresh) {
            const std::optional<QString> head = co_await answerOf(showHead, checkout);
            // Already at the wanted commit: returned before the dirty check, so local edits
            // neither block this path nor get touched.
            if (head && sameRepository(*head, *request.headSha))
                co_return checkout;
        }
        if (co_await hasUncommittedChanges(checkout))
            throw CheckoutError::dirtyWorktree(checkout);
        const QStringList resetOrigin{u"remote"_s, u"set-url"_s, u"origin"_s, originURL};
        co_await runGit(resetOrigin, checkout);
        // Fetched into the old checkout even when it is about to be replaced: if the fetch fails,
        // the exception leaves here and the folder is still in place.
        co_await fetchPullRequest(request, checkout);
        // Without a refresh only the fetched ref is updated; the working files and the checked-out
        // commit stay as they are.
        if (!refresh)
            co_return checkout;
        removeFolder(checkout);
    }

    // git init runs inside the folder, so it has to exist beforehand. The clone runs next to the
    // source and makes the folder itself.
    if (!source)
        makeFolders(checkout);
    std::exception_ptr failure;
    try {
        if (source) {
            // Without a checkout at this point, the working files are written only once, by the
            // forced checkout of the right revision below.
            const QStringList clone{u"clone"_s, u"--no-checkout"_s, u"--local"_s, *source, checkout};
            co_await runGit(clone, parentOf(*source));
        } else {
            const QStringList init{u"init"_s, checkout};
            co_await runGit(init, checkout);
            const QStringList addOrigin{u"remote"_s, u"add"_s, u"origin"_s, originURL};
            co_await runGit(addOrigin, checkout);
        }
        // After a local clone, origin points at the source folder. It must be set to the GitHub
        // URL before the fetch, which takes the pull request from origin.
        const QStringList resetOrigin{u"remote"_s, u"set-url"_s, u"origin"_s, originURL};
        co_await runGit(resetOrigin, checkout);
        co_await fetchPullRequest(request, checkout);
        const QString revision = co_await resolveCheckoutRevision(request, checkout);
        // -B creates the branch or moves an existing one to the revision; the clone may already
        // have a branch of that name at another commit.
        const QStringList checkOut{u"checkout"_s, u"--force"_s, u"-B"_s, request.branch, revision};
        co_await runGit(checkOut, checkout);
        if (hasHeadRepository(request) && !sameRepository(*request.headRepository, request.repositoryFullName)) {
            // Asking for the URL of a remote that does not exist fails, so none means that the
            // fork's remote still has to be added.
            if (!co_await answerOf(showForkRemote, checkout)) {
                const QStringList addFork{u"remote"_s, u"add"_s, forkRemoteName, githubURL(*request.headRepository)};
                co_await runGit(addFork, checkout);
            }
        }
        co_return checkout;
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs for failures of the build steps above, so that the next prepare does not find half a
    // checkout and report it as occupied.
    removeQuietly(checkout);
    std::rethrow_exception(failure);
}

// Throws unless the folder lies in a git repository whose origin is the expected one on GitHub.
// Returning normally is the answer; an origin in an unrecognised form is reported with its full
// URL, another repository by name.
QCoro::Task<void> LocalPullRequestCheckoutService::verifyRepository(QString folder, QString expectedFullName) const
{
    const QString path = standardized(folder);
    if (!QFileInfo(path).isDir())
        throw CheckoutError::repositoryNotFound();
    const QString topLevel = text::trimmed(co_await runGit(showTopLevel, path));
    if (topLevel.isEmpty())
        throw CheckoutError::repositoryNotFound();
    const QString origin =
        text::trimmed(co_await runGit(showOrigin, standardized(topLevel)));
    const std::optional<QString> name = githubRepositoryName(origin);
    if (!name)
        throw CheckoutError::repositoryMismatch(expectedFullName, origin);
    if (*name != text::trimmed(expectedFullName).toLower())
        throw CheckoutError::repositoryMismatch(expectedFullName, *name);
}

// Staged, unstaged and untracked changes each print a line; files ignored by git do not, so they
// do not make a checkout dirty.
QCoro::Task<bool> LocalPullRequestCheckoutService::hasUncommittedChanges(QString folder) const
{
    const QString status =
        co_await runGit(listChanges, standardized(folder));
    co_return !text::trimmed(status).isEmpty();
}

// Asks for the head before looking for changes: a checkout at the right commit is true even with
// local edits. At another commit, a dirty one throws and a clean one gives false, telling the
// caller that it can be updated without losing edits.
QCoro::Task<bool> LocalPullRequestCheckoutService::isCheckoutAtHead(QString folder, QString repositoryFullName,
                                                                    QString headSha) const
{
    const QString path = standardized(folder);
    co_await verifyRepository(path, repositoryFullName);
    if (!isValidCommitID(headSha))
        throw CheckoutError::invalidHeadSHA();
    const QString head = text::trimmed(co_await runGit(showHead, path));
    if (sameRepository(head, headSha))
        co_return true;
    if (co_await hasUncommittedChanges(path))
        throw CheckoutError::dirtyWorktree(path);
    co_return false;
}

// Looks up an existing cached clone and does not create one. "owner/repo" with the ID "R_12" is
// sought in repositories/owner-repo--R_12; the ID keeps apart names that become equal once
// sanitized. A lookup that finds no usable cache gives none instead of an error.
QCoro::Task<std::optional<QString>> LocalPullRequestCheckoutService::repositoryCacheURL(
    QString repositoryID, QString repositoryFullName) const
{
    if (repositoryID.isEmpty() || repositoryFullName.isEmpty())
        co_return std::nullopt;
    const QString support = applicationSupportPath();
    if (support.isEmpty())
        co_return std::nullopt;
    const QString cache = support + u"/repositories/"_s + sanitizedPathComponent(repositoryFullName) + u"--"_s
                          + sanitizedPathComponent(repositoryID);
    // The folder counts only with this marker file in it, so a folder of the same name without the
    // marker is passed over.
    if (!existsAt(cache + u"/.corvane-repository-cache"_s))
        co_return std::nullopt;
    try {
        co_await verifyRepository(cache, repositoryFullName);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    co_return cache;
}

// Fetches one refspec from origin or from a URL. With a token, git runs with the hardening
// arguments inside withAskpassEnvironment; without one, it is an ordinary command with no
// environment of its own set.
QCoro::Task<void> LocalPullRequestCheckoutService::fetch(QString remote, QString refspec, QString folder,
                                                         std::optional<QString> token) const
{
    // Only "origin" is a remote's name here; anything else must be a URL, so
    // that it can never read as one of git's options.
    if (remote != u"origin"_s && QUrl(remote).isRelative())
        throw CheckoutError::gitFailure(relativeRemoteMessage);
    const QStringList arguments{u"fetch"_s, u"--no-tags"_s, remote, refspec};
    if (!token) {
        co_await runGit(arguments, folder);
        co_return;
    }
    // Named before it is awaited: g++ 12 destroys a closure built inside a
    // co_await expression twice.
    const auto body = [this, arguments, folder](const ProcessEnvironment &environment) {
        return runHardenedGit(arguments, folder, environment);
    };
    co_await LocalPreviewGitAuthentication::withAskpassEnvironment(m_tools, *token, body);
}

// Decides whether the token may go to this remote. For origin, the URL configured in the folder is
// what counts, not the name; if it cannot be read, the answer is no.
QCoro::Task<bool> LocalPullRequestCheckoutService::remoteDesignates(QString remote, QString folder,
                                                                    QString repositoryFullName) const
{
    if (remote != u"origin"_s)
        co_return matchesRepository(remote, repositoryFullName);
    const std::optional<QString> url = co_await answerOf(showOrigin, folder);
    co_return url && matchesRepository(*url, repositoryFullName);
}

// Stores the pull request's head under pullRequestRef. A branch-only request fetches just the
// branch; otherwise refs/pull/N/head is tried first and the head repository's branch second. A
// remote override takes the place of the remote in each attempt. With a token, a failure of both
// attempts is reported without git's text.
QCoro::Task<void> LocalPullRequestCheckoutService::fetchPullRequest(IsolatedPullRequestCheckoutRequest request,
                                                                    QString folder) const
{
    const int number = request.pullRequestNumber;
    const std::optional<QString> token = presentToken(request);
    const QString localRef = pullRequestRef(number);
    // For branch "topic" and pull request 42: +refs/heads/topic:refs/remotes/origin/corvane/pr/42.
    // The plus lets the ref move to a commit that does not follow from the old one, as after a
    // force push.
    const QString branchRefspec = u"+refs/heads/"_s + request.branch + u':' + localRef;

    if (request.branchOnly) {
        QString remote = u"origin"_s;
        if (request.remoteURLOverride)
            remote = *request.remoteURLOverride;
        else if (hasHeadRepository(request) && !sameRepository(*request.headRepository, request.repositoryFullName))
            remote = githubURL(*request.headRepository);
        // The token goes only where the base repository is.
        bool authenticate = false;
        if (token)
            authenticate = co_await remoteDesignates(remote, folder, request.repositoryFullName);
        // Named before it is awaited: g++ 12 destroys a token made inside a
        // co_await expression twice when the fetch fails.
        const std::optional<QString> fetchToken = authenticate ? token : std::nullopt;
        try {
            co_await fetch(remote, branchRefspec, folder, fetchToken);
        } catch (const std::exception &error) {
            throw CheckoutError::fetchFailed(number, failureMessage(error));
        }
        co_return;
    }

    if (token && !request.remoteURLOverride) {
        const std::optional<QString> origin = co_await answerOf(showOrigin, folder);
        // Stops before any fetch when origin is not the base repository, since the first attempt
        // below would send the token there.
        if (!origin || !matchesRepository(*origin, request.repositoryFullName))
            throw CheckoutError::authenticatedFetchFailed(number);
    }

    const QString baseRemote = request.remoteURLOverride.value_or(u"origin"_s);
    const QString pullRefspec = u"+refs/pull/"_s + QString::number(number) + u"/head:"_s + localRef;
    QString firstMessage;
    try {
        // origin was checked above; an override must designate the base
        // repository itself.
        const bool authenticate =
            token && (!request.remoteURLOverride || matchesRepository(baseRemote, request.repositoryFullName));
        const std::optional<QString> fetchToken = authenticate ? token : std::nullopt;
        co_await fetch(baseRemote, pullRefspec, folder, fetchToken);
        co_return;
    } catch (const std::exception &error) {
        firstMessage = failureMessage(error);
    }

    // The fallback needs a head repository and a usable branch name. preparePreviewWorktree
    // arrives here without prepare's branch check, so the name is tested before the second fetch.
    if (!hasHeadRepository(request) || !isSafeBranchName(request.branch)) {
        if (token)
            throw CheckoutError::authenticatedFetchFailed(number);
        throw CheckoutError::fetchFailed(number, firstMessage);
    }

    // With an override, the second attempt goes to the same place as the first but asks for the
    // branch instead of the pull request ref.
    const QString headRemote = request.remoteURLOverride.value_or(githubURL(*request.headRepository));
    QString secondMessage;
    try {
        // A fork never sees the token, nor does an override elsewhere.
        bool authenticate = false;
        if (token && sameRepository(*request.headRepository, request.repositoryFullName))
            authenticate = co_await remoteDesignates(headRemote, folder, request.repositoryFullName);
        const std::optional<QString> fetchToken = authenticate ? token : std::nullopt;
        co_await fetch(headRemote, branchRefspec, folder, fetchToken);
        co_return;
    } catch (const std::exception &error) {
        secondMessage = failureMessage(error);
    }
    if (token)
        throw CheckoutError::authenticatedFetchFailed(number);
    // Both causes are kept, because the second alone would hide why the pull request ref could not
    // be fetched.
    throw CheckoutError::fetchFailed(number, u"PR ref fetch failed ("_s + firstMessage + u"); head repository fetch failed ("_s
                                         + secondMessage + u")."_s);
}

// Needs fetchPullRequest to have run in the same folder first. Without a requested commit the
// answer is the ref just fetched; with one, that exact commit is used even if the branch has moved
// on since.
QCoro::Task<QString> LocalPullRequestCheckoutService::resolveCheckoutRevision(
    IsolatedPullRequestCheckoutRequest request, QString folder) const
{
    if (!request.headSha)
        co_return pullRequestRef(request.pullRequestNumber);
    const QString headSha = *request.headSha;
    try {
        // cat-file -e only tests for existence through its exit code. The ^{commit} suffix also
        // makes it fail for the ID of a tree or a file.
        const QStringList checkCommit{u"cat-file"_s, u"-e"_s, headSha + u"^{commit}"_s};
        co_await runGit(checkCommit, folder);
    } catch (const std::exception &error) {
        throw CheckoutError::headShaUnavailable(request.pullRequestNumber, headSha, failureMessage(error));
    }
    co_return headSha;
}

// Adds a worktree at the source's HEAD, moves it to the pull request if one is given, and then
// applies the patch, which therefore has to fit that revision. The target must not exist yet, so
// that the cleanup after a failure cannot remove something that was there before.
QCoro::Task<QString> LocalPullRequestCheckoutService::preparePreviewWorktree(
    QString sourceRepository, QString repositoryFullName, QString target,
    std::optional<IsolatedPullRequestCheckoutRequest> pullRequest, std::optional<QString> patch) const
{
    const QString worktree = standardized(target);
    if (existsAt(worktree))
        throw CheckoutError::worktreeOccupied(worktree);
    const QString source = standardized(sourceRepository);
    co_await verifyRepository(source, repositoryFullName);
    const QString topLevel = text::trimmed(co_await runGit(showTopLevel, source));
    if (topLevel.isEmpty())
        throw CheckoutError::repositoryNotFound();
    makeFolders(parentOf(worktree));
    // Detached, because git refuses to have one branch checked out in two worktrees, and the
    // source is normally on that branch already.
    const QStringList addWorktree{u"worktree"_s, u"add"_s, u"--detach"_s, worktree, u"HEAD"_s};
    co_await runGit(addWorktree, standardized(topLevel));

    std::exception_ptr failure;
    try {
        if (pullRequest) {
            if (pullRequest->pullRequestNumber < 1)
                throw CheckoutError::gitFailure(invalidPullRequestNumberMessage);
            // A linked worktree shares refs and objects with its repository, so the fetched ref
            // appears in the source repository too and remains after the worktree is removed.
            co_await fetchPullRequest(*pullRequest, worktree);
            const QString revision = co_await resolveCheckoutRevision(*pullRequest, worktree);
            const QStringList checkOut{u"checkout"_s, u"--detach"_s, revision};
            co_await runGit(checkOut, worktree);
        }
        // git apply treats input without a patch as an error, so a blank patch is skipped as
        // nothing to do.
        if (patch && !text::trimmed(*patch).isEmpty())
            co_await applyPatch(*patch, worktree);
        co_return worktree;
    } catch (...) {
        // The cleanup has to be awaited, and C++ does not allow co_await inside a catch block; the
        // exception is therefore kept and thrown again afterwards.
        failure = std::current_exception();
    }
    co_await removeWorktree(worktree);
    std::rethrow_exception(failure);
}

QCoro::Task<void> LocalPullRequestCheckoutService::applyPatch(QString patch, QString worktree) const
{
    QByteArray input = patch.toUtf8();
    // git reads a patch line by line and may call it corrupt when the last line lacks its newline,
    // which is easily lost when text is trimmed.
    if (!input.endsWith('\n'))
        input.append('\n');
    // Builds its own request because the patch goes in through standard input, which the final "-"
    // tells git to read. --recount makes git work out the line counts of each hunk itself, so
    // wrong counts in the headers do no harm.
    ProcessRequest request{
        .program = m_tools.git,
        .arguments = plainCommandArguments()
                     + QStringList{u"apply"_s, u"--whitespace=nowarn"_s, u"--recount"_s, u"-"_s},
        .workingDirectory = std::move(worktree),
        .standardInput = std::move(input),
        .mergeOutput = true,
    };
    ProcessResult result;
    try {
        result = co_await m_runner.run(std::move(request));
    } catch (const ProcessLaunchError &error) {
        throw CheckoutError::gitFailure(error.errorDescription());
    }
    // Output and errors were merged, so git's complaint is found in standardOutput.
    if (!result.succeeded())
        throw CheckoutError::gitFailure(text::trimmed(decodedUTF8(result.standardOutput).value_or(QString())));
}

// Removes a linked worktree and its entry in the repository. A missing folder, or one for which
// git gives no answer, is left without an error, so it can be called in cleanup.
QCoro::Task<void> LocalPullRequestCheckoutService::removeWorktree(QString folder) const
{
    const QString path = standardized(folder);
    if (!existsAt(path))
        co_return;
    const std::optional<QString> gitDir = co_await answerOf(showGitDir, path);
    if (!gitDir || gitDir->isEmpty())
        co_return;
    const std::optional<QString> commonDir = co_await answerOf(showCommonDir, path);
    if (!commonDir || commonDir->isEmpty())
        co_return;
    // git may answer with paths relative to the folder it ran in, such as ".git", so both are made
    // absolute before they are compared.
    const QDir base(path);
    const QString gitPath = QDir::cleanPath(base.absoluteFilePath(*gitDir));
    const QString commonPath = QDir::cleanPath(base.absoluteFilePath(*commonDir));
    // An ordinary checkout is never removed here.
    if (!gitPath.startsWith(commonPath + u"/worktrees/"_s))
        co_return;
    try {
        // Naming the common git folder addresses the main repository, which keeps the list of
        // worktrees; --force is needed because a preview with a patch applied has changes.
        const QStringList removal{u"--git-dir"_s, commonPath, u"worktree"_s, u"remove"_s, u"--force"_s, path};
        co_await runGit(removal, path);
    } catch (...) {
        // Last resort when git refuses: the folder goes, but the repository's entry for it is not
        // touched here.
        removeQuietly(path);
    }
}

} // namespace corvane
