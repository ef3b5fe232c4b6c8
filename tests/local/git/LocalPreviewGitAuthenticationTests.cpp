/*
 * Runs the askpass set-up end to end: it builds the environment, reads the script text, and starts
 * the script as a child process to see what it prints. withAskpassEnvironment takes a body and
 * keeps a private folder only while the task from that body runs, so checks on the folder sit
 * inside the body and checks on its removal come after the await. The temporary directory is
 * shared state: leftoverFolders searches it by name prefix, and the tests that go through
 * withAskpassEnvironment end by expecting no match.
 */
#include "local/git/LocalPreviewGitAuthentication.h"
#include "local/git/LocalPullRequestCheckoutError.h"
#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <stdexcept>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Authentication = LocalPreviewGitAuthentication;

// Gives bare names, not paths. The filter includes hidden and system entries so that nothing with
// the prefix is overlooked. The search covers the whole temporary directory, so a folder held at
// that moment by another process would be counted too.
QStringList leftoverFolders()
{
    return QDir(QDir::tempPath())
        .entryList({Authentication::folderNamePrefix() + u"*"_s}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

// Runs the askpass program as git does: the prompt as its one argument, the
// environment it was handed.
QCoro::Task<ProcessResult> askPrompt(QString prompt, ProcessEnvironment environment)
{
    // Braced initialisers run in the order written, so the program path is read out of the
    // environment before the last member moves that environment away. Swapping the two would look
    // the key up in a moved-from object.
    ProcessRequest request{
        .program = environment.value(Authentication::askpassEnvironmentKey()),
        .arguments = {std::move(prompt)},
        .workingDirectory = QDir::tempPath(),
        .environment = std::move(environment),
    };
    co_return co_await ProcessRunner().run(std::move(request));
}

} // namespace

TEST(LocalPreviewGitAuthenticationTest, BuildsAnEnvironmentWithTheScriptAsTheOnlyCredentialSource)
{
    // Git treats GIT_CONFIG_PARAMETERS and the numbered GIT_CONFIG_COUNT, KEY and VALUE variables
    // as command-line settings, which outrank any file, so they have to go or the credential
    // helper here would still answer. GIT_CONFIG and GIT_CONFIG_KEY only resemble them and must
    // survive.
    const ProcessEnvironment base{
        {u"HOME"_s, u"/home/ana"_s},
        {u"PATH"_s, u"/usr/bin:/bin"_s},
        {u"GIT_CONFIG_GLOBAL"_s, u"/home/ana/.gitconfig"_s},
        {u"GIT_CONFIG_PARAMETERS"_s, u"'core.hooksPath'='hooks'"_s},
        {u"GIT_CONFIG_COUNT"_s, u"2"_s},
        {u"GIT_CONFIG_KEY_0"_s, u"credential.helper"_s},
        {u"GIT_CONFIG_VALUE_0"_s, u"store"_s},
        {u"GIT_CONFIG_KEY_1"_s, u"http.proxy"_s},
        {u"GIT_CONFIG_VALUE_1"_s, u"http://proxy"_s},
        {u"GIT_CONFIG"_s, u"/etc/other"_s},
        {u"GIT_CONFIG_KEY"_s, u"kept: no trailing underscore"_s},
        {u"GIT_TERMINAL_PROMPT"_s, u"1"_s},
        {u"CORVANE_GIT_TOKEN"_s, u"old"_s},
    };
    // Values already present are replaced, as with the prompt switch going from 1 to 0 and the old
    // token giving way to the new one. The token here is a single space and must come through
    // untrimmed.
    const ProcessEnvironment expected{
        {u"HOME"_s, u"/home/ana"_s},
        {u"PATH"_s, u"/usr/bin:/bin"_s},
        {u"GIT_CONFIG"_s, u"/etc/other"_s},
        {u"GIT_CONFIG_KEY"_s, u"kept: no trailing underscore"_s},
        {u"GIT_ASKPASS"_s, u"/tmp/corvane-preview-git-auth-X/askpass"_s},
        {u"CORVANE_GIT_TOKEN"_s, u" "_s},
        {u"GIT_TERMINAL_PROMPT"_s, u"0"_s},
        {u"GIT_CONFIG_GLOBAL"_s, u"/dev/null"_s},
        {u"GIT_CONFIG_SYSTEM"_s, u"/dev/null"_s},
        {u"GIT_CONFIG_NOSYSTEM"_s, u"1"_s},
        {u"GIT_ATTR_NOSYSTEM"_s, u"1"_s},
    };
    EXPECT_EQ(Authentication::askpassEnvironment(base, u"/tmp/corvane-preview-git-auth-X/askpass"_s, u" "_s), expected);
}

TEST(LocalPreviewGitAuthenticationTest, ScriptIsTheFixedTextOf116Bytes)
{
    const QByteArray script = Authentication::askpassScript(ToolPaths{});
    // The four lines take 10, 13, 46 and 43 bytes with their newlines, and esac adds the last 4,
    // which makes 116. A newline after esac would make 117.
    EXPECT_EQ(script.size(), 116);
    EXPECT_EQ(script.toStdString(), "#!/bin/sh\n"
                                    "case \"$1\" in\n"
                                    "  *Username*) printf '%s\\n' x-access-token ;;\n"
                                    "  *) printf '%s\\n' \"$CORVANE_GIT_TOKEN\" ;;\n"
                                    "esac");
}

TEST(LocalPreviewGitAuthenticationTest, PrivateScriptAnswersBothPromptsAndTheFolderGoesAway)
{
    // A prompt containing "Username" gets the fixed account name and any other prompt gets the
    // token, which is why "anything" works in the last row. That row's token holds quotes, a
    // dollar sign and a semicolon to show that the shell prints it as data.
    const struct {
        QString token;
        QString prompt;
        QByteArray answer;
    } cases[] = {
        {u"ghs_secret"_s, u"Username for 'https://github.com': "_s, "x-access-token\n"},
        {u"ghs_secret"_s, u"Password for 'https://x-access-token@github.com': "_s, "ghs_secret\n"},
        {u" "_s, u"Password for 'https://x-access-token@github.com': "_s, " \n"},
        {u"a'b\"$c;d"_s, u"anything"_s, "a'b\"$c;d\n"},
    };
    // Set in the test's own process environment, from which the body's environment is built, to
    // show that numbered git settings are dropped on that path as well.
    const ScopedVariable injected("GIT_CONFIG_KEY_0", "core.askPass");
    for (const auto &row : cases) {
        // Filled in by the body and read after the await, when the environment that named the
        // folder is gone.
        QString folder;
        const ProcessResult result = await(Authentication::withAskpassEnvironment(
            ToolPaths{}, row.token, [&](const ProcessEnvironment &environment) {
                const QFileInfo script(environment.value(u"GIT_ASKPASS"_s));
                folder = script.absolutePath();
                EXPECT_EQ(script.fileName(), u"askpass"_s);
                EXPECT_EQ(QFileInfo(folder).absolutePath(), QDir::tempPath());
                EXPECT_TRUE(QFileInfo(folder).fileName().contains(QRegularExpression(
                    u"^corvane-preview-git-auth-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s)))
                    << folder.toStdString();
                // Qt reports the owner's rights and the current user's rights separately. The
                // test's user owns the folder, so mode 0700 shows up as both sets, and any group
                // or other bit would break the equality.
                EXPECT_EQ(QFile::permissions(folder), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                          | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
                EXPECT_EQ(QFile::permissions(script.filePath()), QFile::permissions(folder));
                QFile file(script.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                EXPECT_EQ(file.readAll(), Authentication::askpassScript(ToolPaths{}));
                EXPECT_EQ(environment.value(u"CORVANE_GIT_TOKEN"_s), row.token);
                EXPECT_EQ(environment.value(u"HOME"_s), qEnvironmentVariable("HOME"));
                EXPECT_FALSE(environment.contains(u"GIT_CONFIG_KEY_0"_s));
                return askPrompt(row.prompt, environment);
            }));
        EXPECT_TRUE(result.succeeded()) << result.standardError.toStdString();
        EXPECT_EQ(result.standardOutput.toStdString(), row.answer.toStdString()) << row.prompt.toStdString();
        // Proves that the body ran. With an empty path the next check would pass without testing
        // anything.
        EXPECT_FALSE(folder.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    EXPECT_EQ(leftoverFolders(), QStringList());
}

TEST(LocalPreviewGitAuthenticationTest, RefusesAnEmptyTokenBeforeMakingAnything)
{
    // Stays false only if the token is refused before the body is called.
    bool ran = false;
    const auto error = failureOf<LocalPullRequestCheckoutError>(
        Authentication::withAskpassEnvironment(ToolPaths{}, QString(), [&](const ProcessEnvironment &) {
            ran = true;
            // The inner lambda is a coroutine without captures, so its task does not depend on the
            // temporary closure that started it.
            return []() -> QCoro::Task<int> { co_return 1; }();
        }));
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, LocalPullRequestCheckoutError::gitFailure(u"The authenticated Git credential was empty."_s));
    EXPECT_EQ(error->errorDescription().toStdString(),
              "The isolated pull request checkout could not be prepared: The authenticated Git credential was empty.");
    EXPECT_FALSE(ran);
    EXPECT_EQ(leftoverFolders(), QStringList());
}

TEST(LocalPreviewGitAuthenticationTest, RemovesTheFolderWhenTheBodyFailsOrItsChildIsCancelled)
{
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. Without
    // it the exception would leave the plain call instead of being delivered when the task is
    // awaited.
    const auto throwing = [](const ProcessEnvironment &) -> QCoro::Task<void> {
        throw LocalPullRequestCheckoutError::gitFailure(u"fatal: no"_s);
        co_return;
    };
    EXPECT_EQ(failureOf<LocalPullRequestCheckoutError>(
                  Authentication::withAskpassEnvironment(ToolPaths{}, u"ghs_secret"_s, throwing)),
              LocalPullRequestCheckoutError::gitFailure(u"fatal: no"_s));
    EXPECT_EQ(leftoverFolders(), QStringList());

    const CancellationToken cancellation = CancellationToken::create();
    const ProcessRunner runner;
    // The shell replaces itself with sleep through exec, so the process that gets cancelled is the
    // sleeping one and no grandchild is left behind. The 60 seconds are only an upper limit.
    const auto cancelled = [&](const ProcessEnvironment &environment) {
        ProcessRequest request{
            .program = u"/bin/sh"_s,
            .arguments = {u"-c"_s, u"exec sleep 60"_s},
            .workingDirectory = QDir::tempPath(),
            .environment = environment,
            .cancellation = cancellation,
        };
        // A zero timer fires from the event loop, so the cancel comes after the body has returned
        // its task, not before the request is handed over.
        QTimer::singleShot(0, [cancellation] { cancellation.cancel(); });
        return runner.run(std::move(request));
    };
    EXPECT_TRUE(failureOf<CancellationError>(
        Authentication::withAskpassEnvironment(ToolPaths{}, u"ghs_secret"_s, cancelled)));
    EXPECT_EQ(leftoverFolders(), QStringList());
}
