/*
 * Carries a task over to the Codex desktop app in separate steps that the caller puts in order:
 * find the app, prepare or check the checkout, then open the link. Checkout work is passed to the
 * checkout service, and its errors are translated into hand-off errors on the way back. Finding
 * the app means asking xdg-mime for the link handler, and opening goes through the UrlOpener. The
 * steps are coroutines that share only the tools set at construction, so none of them remembers
 * what an earlier one found.
 */
#include "CodexWorktreeManager.h"

#include "local/git/LocalPullRequestCheckoutError.h"
#include "platform/UrlOpener.h"

#include <QFileInfo>

#include <chrono>

namespace corvane {

using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

using CheckoutError = LocalPullRequestCheckoutError;

// xdg-mime is a shell script that reads a few files; a hung one must not
// keep the hand-off waiting for ever.
constexpr std::chrono::milliseconds handlerQueryTimeout = 10s;

} // namespace

// Like the other message functions, builds its text once on the first call and returns a reference
// that stays valid until the program ends.
const QString &CodexWorktreeManager::appMissingMessage()
{
    static const QString message = u"Install or open the Codex desktop app, then try again."_s;
    return message;
}

const QString &CodexWorktreeManager::checkoutMissingMessage()
{
    static const QString message = u"The isolated checkout is no longer available."_s;
    return message;
}

const QString &CodexWorktreeManager::openFailedMessage()
{
    static const QString message = u"The Codex desktop app could not be opened."_s;
    return message;
}

const QString &CodexWorktreeManager::authenticatedFetchMessage()
{
    static const QString message = u"The authenticated GitHub checkout could not fetch the pull request."_s;
    return message;
}

const QString &CodexWorktreeManager::invalidHeadMessage()
{
    static const QString message = u"The pull request did not return a valid head commit SHA."_s;
    return message;
}

// The tool paths are used twice: m_tools copies them first and m_checkouts then takes them by
// move. Members are initialised in the order the class declares them, so m_tools must stay
// declared before m_checkouts or it would copy from a moved-out value.
CodexWorktreeManager::CodexWorktreeManager(UrlOpener &urlOpener, ToolPaths tools, ProcessRunner runner)
    : m_urlOpener(urlOpener), m_tools(tools), m_runner(runner), m_checkouts(std::move(tools), runner)
{
}

// Designated initialisers must follow the order in which the target struct declares its fields. A
// field added to CodexWorktreeRequest has no effect on the checkout until it is also listed here.
IsolatedPullRequestCheckoutRequest CodexWorktreeManager::checkoutRequest(const CodexWorktreeRequest &request)
{
    return IsolatedPullRequestCheckoutRequest{
        .sourceRepository = request.sourceRepository,
        .repositoryFullName = request.repositoryFullName,
        .taskID = request.taskId,
        .pullRequestNumber = request.pullRequestNumber,
        .branch = request.branch,
        .headSha = request.headSha,
        .headRepository = request.headRepository,
        .branchOnly = request.branchOnly,
        .storagePathComponents = request.storagePathComponents,
        .targetName = request.targetName,
        .refreshIfHeadChanged = request.refreshIfHeadChanged,
        .gitToken = request.gitToken,
        .remoteURLOverride = std::nullopt,
    };
}

// Folds ten checkout kinds into six hand-off kinds. codexLaunchFailed is not among them, since it
// comes only from the app check and the launch.
CodexWorktreeError CodexWorktreeManager::mappedError(const LocalPullRequestCheckoutError &error)
{
    switch (error.kind()) {
    case CheckoutError::Kind::repositoryMismatch:
        return CodexWorktreeError::repositoryMismatch(error.expected(), error.actual());
    case CheckoutError::Kind::worktreeOccupied:
        return CodexWorktreeError::worktreeOccupied(error.folderPath());
    case CheckoutError::Kind::dirtyWorktree:
        return CodexWorktreeError::dirtyWorktree();
    // These three keep the message they were thrown with, which lands behind the gitFailure
    // prefix.
    case CheckoutError::Kind::fetchFailed:
    case CheckoutError::Kind::headShaUnavailable:
    case CheckoutError::Kind::gitFailure:
        return CodexWorktreeError::gitFailure(error.message());
    // Uses a fixed sentence in place of whatever the error itself carries.
    case CheckoutError::Kind::authenticatedFetchFailed:
        return CodexWorktreeError::gitFailure(authenticatedFetchMessage());
    case CheckoutError::Kind::repositoryNotFound:
        return CodexWorktreeError::repositoryNotFound();
    case CheckoutError::Kind::invalidBranch:
        return CodexWorktreeError::invalidBranch();
    case CheckoutError::Kind::invalidHeadSHA:
        return CodexWorktreeError::gitFailure(invalidHeadMessage());
    }
    // Catches a kind the switch does not list, so the caller still gets a worded error.
    return CodexWorktreeError::gitFailure(error.errorDescription());
}

// The request is taken by value so that it lives in the coroutine's own frame while the caller
// moves on.
QCoro::Task<QString> CodexWorktreeManager::prepareWorktreeAsync(CodexWorktreeRequest request) const
{
    const IsolatedPullRequestCheckoutRequest checkout = checkoutRequest(request);
    // The co_await has to stand inside the try, because a failure of the awaited task is thrown at
    // that point. Other exception types are not caught and reach the caller as they are.
    try {
        QString folder = co_await m_checkouts.prepare(checkout);
        co_return folder;
    } catch (const CheckoutError &error) {
        throw mappedError(error);
    }
}

QCoro::Task<bool> CodexWorktreeManager::worktreeMatchesHead(QString folder, QString repositoryFullName,
                                                            QString headSha) const
{
    try {
        const bool atHead = co_await m_checkouts.isCheckoutAtHead(folder, repositoryFullName, headSha);
        co_return atHead;
    } catch (const CheckoutError &error) {
        throw mappedError(error);
    }
}

QCoro::Task<std::optional<QString>> CodexWorktreeManager::defaultApplicationResolver(QUrl url) const
{
    const QString scheme = url.scheme();
    if (scheme.isEmpty())
        co_return std::nullopt;
    // The app's own environment is handed on: the desktop's handler
    // configuration is found through HOME and the XDG variables.
    ProcessRequest request{
        .program = m_tools.xdgMime,
        .arguments = {u"query"_s, u"default"_s, u"x-scheme-handler/"_s + scheme},
        .timeout = handlerQueryTimeout,
    };
    try {
        const ProcessResult result = co_await m_runner.run(std::move(request));
        // A failed exit, empty output, a program that cannot start and a timeout all end as "no
        // handler", so callers cannot tell them apart.
        if (!result.succeeded())
            co_return std::nullopt;
        // Only the first line counts: "codex.desktop\n" gives "codex.desktop".
        const QString handler = QString::fromUtf8(result.standardOutput).section(u'\n', 0, 0).trimmed();
        if (handler.isEmpty())
            co_return std::nullopt;
        co_return handler;
    } catch (const ProcessLaunchError &) {
        co_return std::nullopt;
    } catch (const ProcessTimeoutError &) {
        co_return std::nullopt;
    }
}

// Despite the name, the result is the handler's desktop entry as xdg-mime prints it, not a URL.
QCoro::Task<QString> CodexWorktreeManager::codexApplicationURL() const
{
    const QUrl link(u"codex://new"_s);
    if (!link.isValid())
        throw CodexWorktreeError::codexLaunchFailed(appMissingMessage());
    const std::optional<QString> handler = co_await defaultApplicationResolver(link);
    if (!handler)
        throw CodexWorktreeError::codexLaunchFailed(appMissingMessage());
    co_return *handler;
}

QCoro::Task<void> CodexWorktreeManager::launchCodex(QString folder, QUrl promptURL) const
{
    // Tested right before opening, because the folder may have gone since it was prepared. The
    // folder is not passed to the opener; whatever path Codex should use must already be in
    // promptURL.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw CodexWorktreeError::codexLaunchFailed(checkoutMissingMessage());
    if (!m_urlOpener.open(promptURL))
        throw CodexWorktreeError::codexLaunchFailed(openFailedMessage());
    // Nothing is awaited here, so this co_return is what makes the function a coroutine and lets
    // its errors arrive when the task is awaited.
    co_return;
}

} // namespace corvane
