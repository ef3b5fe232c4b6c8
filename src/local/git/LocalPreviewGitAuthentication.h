#pragma once

#include "local/git/LocalPullRequestCheckoutError.h"
#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <type_traits>
#include <utility>

namespace corvane {

// Hands a GitHub token to the checkout service's fetches without putting it
// on a command line, in a file or in a git configuration: for one piece of
// work it makes a private temporary folder (0700) holding an askpass script
// that answers git's prompts (the fixed user name, then the token read from
// CORVANE_GIT_TOKEN), builds an environment in which that script is git's
// only credential source and no user, system or environment-passed git
// configuration applies, runs the work with it and removes the folder on
// every way out (return, throw, a cancelled child).
//
// Static members only; each call has its own folder and its own copy of the
// environment, and the app's environment is read, never changed.
class LocalPreviewGitAuthentication final {
public:
    LocalPreviewGitAuthentication() = delete;

    static QString tokenEnvironmentKey() { return QStringLiteral("CORVANE_GIT_TOKEN"); }
    static QString askpassEnvironmentKey() { return QStringLiteral("GIT_ASKPASS"); }
    // The start of each private folder's name in the temporary directory;
    // an upper-case UUID follows.
    static QString folderNamePrefix() { return QStringLiteral("corvane-preview-git-auth-"); }
    static QString emptyTokenMessage() { return QStringLiteral("The authenticated Git credential was empty."); }

    // The askpass script, run by the table's shell (116 bytes with /bin/sh).
    static QByteArray askpassScript(const ToolPaths &tools);

    // `base` with git's credentials pointed at the script and the token,
    // prompts off, no global or system configuration, and every variable
    // that passes configuration in through the environment removed.
    static ProcessEnvironment askpassEnvironment(ProcessEnvironment base, const QString &askpassPath,
                                                 const QString &token);

    // Runs `body` (a callable taking `const ProcessEnvironment &` and
    // returning a QCoro::Task) once with the askpass environment built on
    // the app's environment, and returns what it returns. An empty token is
    // refused with gitFailure before anything is created; a folder or script
    // that cannot be made throws FileSystemError.
    template <typename Body, typename Result = std::invoke_result_t<Body &, const ProcessEnvironment &>>
    static Result withAskpassEnvironment(ToolPaths tools, QString token, Body body)
    {
        if (token.isEmpty())
            throw LocalPullRequestCheckoutError::gitFailure(emptyTokenMessage());
        const PrivateFolder folder(tools);
        const ProcessEnvironment environment =
            askpassEnvironment(currentProcessEnvironment(), folder.askpassPath(), token);
        co_return co_await body(environment);
    }

    // The private folder of one call: made in the constructor (which throws
    // FileSystemError, leaving nothing behind), removed with everything
    // in it by the destructor.
    class PrivateFolder final {
    public:
        explicit PrivateFolder(const ToolPaths &tools);
        ~PrivateFolder();
        PrivateFolder(const PrivateFolder &) = delete;
        PrivateFolder &operator=(const PrivateFolder &) = delete;

        const QString &path() const { return m_path; }
        QString askpassPath() const;

    private:
        QString m_path;
    };
};

} // namespace corvane
