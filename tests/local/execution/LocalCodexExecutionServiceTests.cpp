/*
 * Runs the execution service against real child processes, with small scripts standing in for git
 * where a test must see what was called. A command without a token goes straight to git, while one
 * with a token needs a repository recorded for its task and takes a separate transport. The tests
 * follow that split through the environment, the arguments and the termination reason, and then
 * cover worktree removal and package copying. The fixture gives each test a fresh harness and tool
 * folder, and a service has to be started from the harness after its tools are written.
 * Environment variables are changed through scoped objects, so they return to their old values
 * when a block ends.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalDependencyReuse.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "platform/FileSystemError.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

const QString token = u"ghs_runToken-51c2"_s;

// The arguments the service puts before a direct git command's own. They are taken from the
// checkout service instead of being spelled out, so the expectations here follow a change of that
// list.
QStringList directPrefix() { return LocalPullRequestCheckoutService::plainCommandArguments(); }

class LocalCodexExecutionServiceTest : public ::testing::Test {
protected:
    ExecutionServiceHarness harness;
    FakeTools tools;
};

TEST_F(LocalCodexExecutionServiceTest, MakesEachRootOnceBelowTheDataFolderAndThrowsWhenItCannot)
{
    struct Root {
        const char *name;
        // A plain function pointer, because the roots are asked for without a service object; the
        // first loop runs before one is started.
        QString (*url)();
        QString relative;
    };
    const Root roots[] = {
        {"tasks", &Service::taskWorktreeRootURL, u"worktrees/tasks"_s},
        {"releases", &Service::releaseWorktreeRootURL, u"worktrees/releases"_s},
        {"repositories", &Service::repositoryCacheRootURL, u"repositories"_s},
    };
    for (const Root &root : roots) {
        SCOPED_TRACE(root.name);
        const QString first = root.url();
        // Serves as a witness: had the second call emptied or remade the folder, this file would
        // be gone.
        writeFile(first + u"/kept"_s, "x");
        EXPECT_EQ(first, harness.supportPath(root.relative));
        EXPECT_EQ(root.url(), first);
        EXPECT_TRUE(QFileInfo::exists(first + u"/kept"_s));
    }

    // A data folder below a plain file can hold no folder at all; the
    // service is still made.
    writeFile(tools.filePath(u"plain"_s), "x");
    // The roots are worked out anew at each call, so the changed variable takes effect at once:
    // the same functions that just returned a path now throw.
    const ScopedVariable unusable("XDG_DATA_HOME", tools.filePath(u"plain/data"_s));
    for (const Root &root : roots) {
        SCOPED_TRACE(root.name);
        EXPECT_THROW(root.url(), FileSystemError);
    }
    EXPECT_NO_THROW(harness.start());
}

TEST_F(LocalCodexExecutionServiceTest, RunsDirectGitInTheAppsEnvironmentWithoutTheTokenAndWithASearchPath)
{
    // Shell built-ins only, so the script runs whatever PATH it gets.
    const QString git = tools.add(u"git"_s, "printf '%s\\n' \"${PATH-<unset>}\" \"${CORVANE_GIT_TOKEN-<unset>}\" "
                                            "\"${CORVANE_PROBE-<unset>}\" \"$@\"\n");
    // Stands for a token the app itself was started with. A child that inherited the environment
    // unchanged would print it instead of "<unset>".
    const ScopedVariable appToken("CORVANE_GIT_TOKEN", u"ghs_appToken-leak"_s);
    // The counterpart to the token: an unrelated variable has to reach the child, which shows that
    // the environment is filtered and not replaced.
    const ScopedVariable probe("CORVANE_PROBE", u"kept"_s);
    struct Case {
        const char *name;
        // No value removes the variable, which is different from setting it to an empty text. Only
        // the missing variable is replaced by the default search path.
        std::optional<QString> appPath;
        QString childPath;
    };
    const Case cases[] = {
        {"the app's PATH", u"/opt/tools/bin:/usr/bin"_s, u"/opt/tools/bin:/usr/bin"_s},
        {"an empty PATH stays empty", u""_s, u""_s},
        {"no PATH at all", std::nullopt, Service::defaultSearchPath.toString()},
    };
    Service &service = harness.start(ToolPaths{.git = git});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult result;
        {
            // Has to cover the whole await, because the child's environment is taken while the
            // command runs. The block ends before the checks, so they run with the old PATH again.
            const ScopedVariable path("PATH", c.appPath);
            result = await(service.runCommand({u"status"_s, u"--porcelain"_s}, tools.path()));
        }
        // The script prints three environment values and then one argument per line.
        // "${PATH-<unset>}" has no colon, so an empty PATH prints a blank first line, whereas a
        // missing one would print "<unset>".
        const QStringList expected =
            QStringList{c.childPath, u"<unset>"_s, u"kept"_s} + directPrefix() + QStringList{u"status"_s, u"--porcelain"_s};
        EXPECT_EQ(result.standardOutput, expected.join(u'\n') + u'\n');
        EXPECT_EQ(result.terminationReason, u"exit"_s);
    }
}

TEST_F(LocalCodexExecutionServiceTest, CommitsInARepositoryWhoseHooksPathHoldsAPreCommitHookWithoutRunningIt)
{
    GitRepository repository;
    repository.commitFile(u"README.md"_s, "hello\n", u"Initial"_s);
    // Shared by the hook and the monitor script, so one check covers both of them.
    const QString marker = tools.filePath(u"hook-ran"_s);
    const QString hooks = tools.filePath(u"hooks"_s);
    // The hook also exits with 1, which would make git refuse the commit. A run of the hook would
    // therefore show twice, in the marker and in the missing commit.
    tools.add(u"hooks/pre-commit"_s, "touch '" + QFile::encodeName(marker) + "'\nexit 1\n");
    const QString monitor = tools.add(u"fsmonitor"_s, "touch '" + QFile::encodeName(marker) + "'\nexit 1\n");
    // The first two settings plant the programs that must not run. The others make the commit
    // independent of the machine: git needs an author, and a global signing setting could
    // otherwise ask for a key.
    for (const QStringList &setting : {QStringList{u"core.hooksPath"_s, hooks}, QStringList{u"core.fsmonitor"_s, monitor},
                                       QStringList{u"user.name"_s, u"Agent"_s},
                                       QStringList{u"user.email"_s, u"agent@example.invalid"_s},
                                       QStringList{u"commit.gpgsign"_s, u"false"_s}})
        repository.git(QStringList{u"config"_s} + setting);
    repository.write(u"fix.txt"_s, "the agent's change\n");

    Service &service = harness.start();
    await(service.runCommand({u"add"_s, u"fix.txt"_s}, repository.path()));
    await(service.runCommand({u"commit"_s, u"-m"_s, u"Corvane: Fix it"_s}, repository.path()));

    EXPECT_FALSE(QFileInfo::exists(marker)) << "a hook of the repository ran";
    // Without this check the test could pass although no commit was made at all; the last subject
    // proves that one was.
    EXPECT_EQ(QString::fromUtf8(repository.git({u"log"_s, u"-1"_s, u"--format=%s"_s})).trimmed(), u"Corvane: Fix it"_s);
}

TEST_F(LocalCodexExecutionServiceTest, RefusesATokenCommandWithoutItsRecordedScopeAndStartsNothing)
{
    const QString git = tools.add(u"git"_s, tools.recorder(u"git-calls"_s));
    Service &service = harness.start(ToolPaths{.git = git});
    // Two ways to lose a recorded scope: removing the task's worktree, even though none was
    // registered here, and setting the repository to no value.
    service.setExpectedGitRepository(u"task-removed"_s, u"acme/app"_s);
    await(service.removeTaskWorktree(u"task-removed"_s));
    service.setExpectedGitRepository(u"task-cleared"_s, u"acme/app"_s);
    service.setExpectedGitRepository(u"task-cleared"_s, std::nullopt);

    const std::optional<QString> cases[] = {std::nullopt, u"task-unknown"_s, u"task-removed"_s, u"task-cleared"_s};
    for (const std::optional<QString> &taskID : cases) {
        SCOPED_TRACE(taskID.value_or(u"no task id"_s).toStdString());
        const auto error = failureOf<LocalCodexExecutionError>(service.runCommand(
            {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/main:refs/remotes/origin/main"_s}, tools.path(),
            token, taskID));
        // Stops the test here, since the lines below read through the result.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalCodexExecutionError::Kind::commandFailed);
        EXPECT_EQ(error->detail(), Service::missingRepositoryScopeSentence);
    }
    // Covers the whole test: neither the four refused commands nor the removal of a task without a
    // recorded source started git.
    EXPECT_TRUE(tools.recorded(u"git-calls"_s).isEmpty());
}

TEST_F(LocalCodexExecutionServiceTest, SendsATokenCommandThroughTheTransportWithTheTokenOnlyInItsCredentialStep)
{
    FakeGitHub github;
    const QString repositoryName = u"acme/app"_s;
    github.addRepository(repositoryName, token);
    GitRepository upstream;
    const QString head = upstream.commitFile(u"app.txt"_s, "v1\n", u"One"_s);
    github.publish(repositoryName, upstream.path(), u"HEAD"_s, u"refs/heads/main"_s);
    GitRepository caller;
    caller.commitFile(u"local.txt"_s, "x\n", u"Local"_s);
    // The caller's origin names the same repository as the scope recorded below, and its history
    // has nothing in common with the upstream one, so the fetched commit can only have come
    // through the transport.
    caller.setOrigin(FakeGitHub::url(repositoryName));

    const ScopedVariable appToken("CORVANE_GIT_TOKEN", u"ghs_appToken-leak"_s);
    Service &service = harness.start(ToolPaths{.git = github.gitPath()});
    service.setExpectedGitRepository(u"task-1"_s, repositoryName);

    const CommandResult fetched = await(service.runCommand(
        {u"fetch"_s, u"--no-tags"_s, u"origin"_s, u"+refs/heads/main:refs/remotes/origin/main"_s}, caller.path(), token,
        u"task-1"_s));
    EXPECT_EQ(fetched.status, 0);
    // The missing reason tells the two paths apart: a transported command reports none, while the
    // direct one further down reports "exit".
    EXPECT_EQ(fetched.terminationReason, std::nullopt);
    EXPECT_EQ(caller.revision(u"refs/remotes/origin/main"_s), head);

    const QList<RecordedGitCall> transported = github.calls();
    int credentialSteps = 0;
    for (const RecordedGitCall &call : transported) {
        // Keeps a missing variable apart from an empty one, because a step that receives the
        // variable at all is counted as a credential step.
        const std::optional<QString> seen = call.environment.contains(u"CORVANE_GIT_TOKEN"_s)
            ? std::optional(call.environment.value(u"CORVANE_GIT_TOKEN"_s))
            : std::nullopt;
        EXPECT_NE(seen, u"ghs_appToken-leak"_s);
        if (seen) {
            ++credentialSteps;
            EXPECT_EQ(*seen, token);
        }
        // Arguments of a running process can be read by other programs on many systems, so the
        // token may travel in the environment only.
        for (const QString &argument : call.arguments)
            EXPECT_FALSE(argument.contains(token));
    }
    // Exactly one step gets the token. Zero would mean that the fetch worked without it, and more
    // would hand it to git calls that do not need it.
    EXPECT_EQ(credentialSteps, 1);

    // Drops the transport's calls, so that the size check below counts the direct command alone.
    github.clearCalls();
    const CommandResult direct = await(service.runCommand({u"rev-parse"_s, u"HEAD"_s}, caller.path()));
    EXPECT_EQ(direct.terminationReason, u"exit"_s);
    ASSERT_EQ(github.calls().size(), 1);
    EXPECT_FALSE(github.calls().first().environment.contains(u"CORVANE_GIT_TOKEN"_s));
}

TEST_F(LocalCodexExecutionServiceTest, RemovesATasksWorktreeAndPrunesOnlyTheRepositoryItCameFrom)
{
    const QString git = tools.add(u"git"_s, tools.recorder(u"git-calls"_s));
    const QString source = tools.filePath(u"source"_s);
    QDir().mkpath(source);
    struct Case {
        const char *name;
        bool worktree;
        bool source;
    };
    const Case cases[] = {
        {"a worktree and its source", true, true},
        {"a worktree without a recorded source", true, false},
        {"nothing recorded", false, false},
    };
    Service &service = harness.start(ToolPaths{.git = git});
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter goes up before use, giving task-1 to task-3, so no row can profit from what
        // an earlier one recorded.
        const QString taskID = u"task-%1"_s.arg(++row);
        const QString worktree = tools.filePath(u"worktrees/"_s + taskID);
        writeFile(worktree + u"/node_modules/pkg/index.js"_s, "x");
        writeFile(worktree + u"/src/main.ts"_s, "x");
        if (c.worktree)
            service.registerTaskWorktree(taskID, worktree, c.source ? std::optional(source) : std::nullopt);
        service.setExpectedGitRepository(taskID, u"acme/app"_s);

        await(service.removeTaskWorktree(taskID));

        // A folder that was never registered stays on disk, although its name fits the task.
        // Removal goes by the record and not by the path.
        EXPECT_EQ(QFileInfo::exists(worktree), !c.worktree);
        // The recorder writes the working folder, a bar and the arguments joined by blanks. The
        // prune therefore has to run inside the source repository, and without a recorded source
        // there is no git call.
        const QStringList expected = c.source
            ? QStringList{source + u'|' + (directPrefix() + QStringList{u"worktree"_s, u"prune"_s}).join(u' ')}
            : QStringList{};
        EXPECT_EQ(tools.recorded(u"git-calls"_s), expected);
        // The log grows with each call, so it is deleted before the next row compares it.
        QFile::remove(tools.filePath(u"git-calls"_s));
        // Its scope went with it.
        EXPECT_TRUE(failureOf<LocalCodexExecutionError>(
            service.runCommand({u"push"_s, u"origin"_s, u"HEAD:refs/heads/x"_s}, source, token, taskID)));
    }
}

TEST_F(LocalCodexExecutionServiceTest, CopiesPackagesWithTheSystemCopyToolAndFailsWithItsMessage)
{
    Service &service = harness.start();
    const QString source = tools.filePath(u"cache"_s);
    const QString target = tools.filePath(u"worktree"_s);
    // Both folders get the same manifest, since the packages are reused only when the manifests
    // match.
    for (const QString &folder : {source, target})
        writeFile(folder + u"/package.json"_s, R"({"dependencies":{"left-pad":"1.3.0"}})");
    writeFile(source + u"/node_modules/left-pad/index.js"_s, "module.exports = pad;\n");

    // The adapter between the two parts: the reuse code chooses the arguments and the service runs
    // the tool. It holds the service by reference, which works because the harness keeps it beyond
    // the await.
    const LocalDependencyReuse::Copier copier = [&service, target](QStringList arguments) {
        return service.copyWithSystemTool(std::move(arguments), target, u"task-1"_s);
    };
    EXPECT_TRUE(await(LocalDependencyReuse::reuseNodeModules(source, source, target, target, copier)));
    EXPECT_EQ(readFile(target + u"/node_modules/left-pad/index.js"_s), QByteArray("module.exports = pad;\n"));

    // The source does not exist, so the copy tool fails and names the path. Finding that path in
    // the detail shows that the tool's own message was passed on.
    const auto error = failureOf<LocalCodexExecutionError>(service.copyWithSystemTool(
        LocalDependencyReuse::copyArguments(tools.filePath(u"missing/node_modules"_s), tools.filePath(u"copy"_s)),
        target, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->detail().contains(u"missing/node_modules"_s)) << error->detail().toStdString();
}

} // namespace
