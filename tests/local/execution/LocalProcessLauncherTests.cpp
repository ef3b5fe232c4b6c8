/*
 * Runs short shell scripts, and once the system's git, through launchProcess and launchCodex, then
 * checks what comes back or fails and what was really started. Scripts leave traces in call logs
 * or pid files, so a refused launch is told from one that ran by an empty log, and a stopped one
 * by the fate of its child. Table rows share one fixture but call harness.start() again and use a
 * numbered folder, log or pid file where a leftover could mislead. Launches run asynchronously: a
 * test may stop or inspect the task first, and await or failureOf then takes the launch and yields
 * its result or error.
 */
#include "local/execution/LocalCodexExecutionService.h"

#include "core/APIError.h"
#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/LocalExecutionProvider.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include "LocalExecutionServiceTesting.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

using Service = LocalCodexExecutionService;

// The invocation record of a Codex launch in `worktree`.
LocalCodexInvocation codexInvocation(const QString &executable, const QString &worktree,
                                     std::optional<QString> taskID = std::nullopt)
{
    // The worktree goes in twice, as the --cd argument and as its own field, so a test can alter
    // the arguments or the folder it launches with and leave the record as it was. The final "-"
    // makes Codex read its prompt from standard input, which is what input supplies.
    return LocalCodexInvocation{
        .taskID = std::move(taskID),
        .executionPath = u"new_task"_s,
        .executable = executable,
        .arguments = {u"exec"_s, u"--json"_s, u"--cd"_s, worktree, u"-"_s},
        .worktree = worktree,
        .environment = currentProcessEnvironment(),
        .input = "Fix the bug.",
    };
}

// Whether the process has ended (or never existed): waits for it through a
// pidfd, up to a bound that only a process left running reaches.
bool processEnds(pid_t pid)
{
    // A pidfd works for a process that is not a child of this one, where waitpid would fail. The
    // sleeps checked here are started by the scripts, so they are grandchildren at best.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // ESRCH means no such process is left, which counts as ended. Another error says nothing about
    // the process, so the answer is then false.
    if (descriptor < 0)
        return errno == ESRCH;
    // A pidfd becomes readable when its process terminates, so POLLIN is the end itself and no
    // repeated checking is needed.
    pollfd watch{.fd = descriptor, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&watch, 1, 20000);
    ::close(descriptor);
    // poll returns 1 once the process has ended, 0 after 20 seconds without that, and -1 on an
    // error; the last two both count as not ended.
    return ready == 1;
}

class LocalProcessLauncherTest : public ::testing::Test {
protected:
    ExecutionServiceHarness harness;
    FakeTools tools;
};

TEST_F(LocalProcessLauncherTest, StartsAProgramNamedCodexOnlyAsItsUnchangedInvocation)
{
    const QString launchFolder = tools.filePath(u"work/launch"_s);
    const QString sibling = tools.filePath(u"work/sibling"_s);
    // Both folders must exist: a path through sibling/.. can be followed on disk only if sibling
    // is there, and the otherFolder case needs a real folder to launch in.
    QDir().mkpath(launchFolder);
    QDir().mkpath(sibling);
    const QString throughDots = sibling + u"/../launch"_s;

    // Each value is one difference between the launch and its record, so a refusal can be traced
    // to a single cause.
    enum class Change { none, extraArgument, reordered, otherFolder, noInvocation };
    struct Case {
        const char *name;
        QString program;
        Change change;
        // The error's detail; none: the program ran.
        std::optional<QStringView> refusal;
    };
    // The two refusals differ: a record that does not match gives changedCodexLaunchSentence, no
    // record at all gives uncanonicalCodexLaunchSentence. The last two rows show that the name
    // must be exactly "codex", since "Codex" and "codex.sh" run without a record.
    const Case cases[] = {
        {"the same invocation, its worktree reached through ..", u"codex"_s, Change::none, std::nullopt},
        {"one argument more", u"codex"_s, Change::extraArgument, Service::changedCodexLaunchSentence},
        {"the arguments in another order", u"codex"_s, Change::reordered, Service::changedCodexLaunchSentence},
        {"another folder", u"codex"_s, Change::otherFolder, Service::changedCodexLaunchSentence},
        {"no invocation record", u"codex"_s, Change::noInvocation, Service::uncanonicalCodexLaunchSentence},
        {"Codex with a capital C", u"Codex"_s, Change::noInvocation, std::nullopt},
        {"codex with an extension", u"codex.sh"_s, Change::noInvocation, std::nullopt},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A log of its own keeps a program that ran in an earlier row from making a later refusal
        // look like a start.
        const QString log = u"calls-%1"_s.arg(++row);
        const QString program = tools.add(u"bin-%1/"_s.arg(row) + c.program, tools.recorder(log));

        const LocalCodexInvocation record = codexInvocation(program, throughDots);
        // These start as copies of the record's values and the switch alters at most one of them.
        // The folder is given as work/launch while the record says work/sibling/../launch, so even
        // the unchanged case needs the two paths compared by where they lead.
        QStringList arguments = record.arguments;
        QString folder = launchFolder;
        std::optional<LocalCodexInvocation> invocation = record;
        switch (c.change) {
        case Change::none:
            break;
        case Change::extraArgument:
            arguments.append(u"--skip-git-repo-check"_s);
            break;
        case Change::reordered:
            // "exec --json ..." becomes "--json exec ...": the same words, so comparing them
            // without their order would miss it.
            arguments.swapItemsAt(0, 1);
            break;
        case Change::otherFolder:
            folder = sibling;
            break;
        case Change::noInvocation:
            invocation.reset();
            break;
        }

        auto launch = harness.start().launchProcess(u"task-1"_s, program, arguments, folder, record.environment,
                                                     record.input, invocation);
        if (c.refusal) {
            const auto error = failureOf<LocalCodexExecutionError>(std::move(launch));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), LocalCodexExecutionError::Kind::commandFailed);
            EXPECT_EQ(error->detail(), *c.refusal);
            // The error alone would not show that the refusal came before the start; the empty log
            // does.
            EXPECT_TRUE(tools.recorded(log).isEmpty()) << "the program started";
        } else {
            const CommandResult result = await(std::move(launch));
            EXPECT_EQ(result.status, 0);
            // The recorder's line is the working folder, a bar and the arguments. The folder
            // appears resolved, as work/launch, while the --cd argument keeps its dots, so
            // arguments reach the program as they were given.
            EXPECT_EQ(tools.recorded(log), QStringList{launchFolder + u'|' + arguments.join(u' ')});
        }
    }
}

TEST_F(LocalProcessLauncherTest, ReturnsAnAgentsStatusAndFailsEveryOtherProgramWithItsOwnOutput)
{
    const QString folder = tools.path();
    struct Case {
        const char *name;
        QString program;
        QByteArray body;
        // Returned: the status; none: it fails with `detail`.
        std::optional<int> status;
        QString detail;
    };
    // The failing rows show how the detail is chosen: standard error if it has text, otherwise
    // standard output, otherwise nothing. With "ignored" on one and "fatal: bad object" on the
    // other, the detail is the second, its newline kept.
    const Case cases[] = {
        {"codex exiting 1", u"codex"_s, "printf 'partial'\nprintf 'agent gave up\\n' >&2\nexit 1\n", 1, {}},
        {"claude exiting 2", u"claude"_s, "exit 2\n", 2, {}},
        {"a program with both outputs", u"git"_s, "printf 'ignored'\nprintf 'fatal: bad object\\n' >&2\nexit 128\n",
         std::nullopt, u"fatal: bad object\n"_s},
        {"a program that writes only to standard output", u"git"_s, "printf 'only here\\n'\nexit 1\n", std::nullopt,
         u"only here\n"_s},
        {"a program that writes nothing", u"git"_s, "exit 1\n", std::nullopt, {}},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = tools.add(u"bin-%1/"_s.arg(++row) + c.program, c.body);
        std::optional<LocalCodexInvocation> invocation;
        QStringList arguments;
        // A program named codex is refused without a matching record, so this row needs one to get
        // as far as its exit status. The other programs run with no arguments and no record.
        if (c.program == u"codex") {
            invocation = codexInvocation(program, folder);
            arguments = invocation->arguments;
        }
        auto launch = harness.start().launchProcess(std::nullopt, program, arguments, folder,
                                                     currentProcessEnvironment(), std::nullopt, invocation);
        if (c.status) {
            const CommandResult result = await(std::move(launch));
            EXPECT_EQ(result.status, *c.status);
            EXPECT_EQ(result.terminationReason, u"exit"_s);
            if (c.program == u"codex") {
                EXPECT_EQ(result.standardOutput, u"partial"_s);
                EXPECT_EQ(result.standardError, u"agent gave up\n"_s);
            }
        } else {
            const auto error = failureOf<LocalCodexExecutionError>(std::move(launch));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), LocalCodexExecutionError::Kind::commandFailed);
            EXPECT_EQ(error->detail(), c.detail);
            // With no output to quote, the description falls back to the fixed sentence, so the
            // user still gets a message.
            if (c.detail.isEmpty()) {
                EXPECT_EQ(error->errorDescription(), LocalCodexExecutionError::commandFailedSentence);
            }
        }
    }
}

TEST_F(LocalProcessLauncherTest, FailsGitsOwnStatus128WithItsStandardErrorUntouched)
{
    // A folder outside any repository, and git told not to look above it.
    ProcessEnvironment environment = currentProcessEnvironment();
    environment.insert(u"GIT_CEILING_DIRECTORIES"_s, QFileInfo(tools.path()).path());
    // The message is compared word for word, so git must not translate it.
    environment.insert(u"LC_ALL"_s, u"C"_s);
    const auto error = failureOf<LocalCodexExecutionError>(harness.start().launchProcess(
        std::nullopt, u"/usr/bin/git"_s, {u"rev-parse"_s, u"HEAD"_s}, tools.path(), environment));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), u"fatal: not a git repository (or any of the parent directories): .git\n"_s);
}

TEST_F(LocalProcessLauncherTest, GivesStandardInputAPipeOnlyWhenBytesAreGivenAndClosesIt)
{
    // The script says whether its standard input is a pipe, then copies it with cat. cat ends only
    // at end of file, so a pipe left open after the last byte would hang the launch.
    const QString program = tools.add(u"reader"_s, "if [ -p /dev/stdin ]; then printf 'pipe:'; else printf 'none:'; fi\n"
                                                   "cat\nprintf ':end'\n");
    struct Case {
        const char *name;
        // No value and an empty value are different requests: the first gives no pipe, the second
        // a pipe that is closed with nothing written.
        std::optional<QByteArray> input;
        QString output;
    };
    const Case cases[] = {
        {"no input", std::nullopt, u"none::end"_s},
        {"empty input: end of file at once", QByteArray(), u"pipe::end"_s},
        {"some input", QByteArray("the prompt"), u"pipe:the prompt:end"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result = await(harness.start().launchProcess(std::nullopt, program, {}, tools.path(),
                                                                         currentProcessEnvironment(), c.input));
        EXPECT_EQ(result.standardOutput, c.output);
    }
}

TEST_F(LocalProcessLauncherTest, CarriesSixtyFourMegabytesThroughEveryPipeAtOnce)
{
    // That is 67108864 bytes, far more than a pipe holds. Writing all the input before reading any
    // output would deadlock: cat blocks on its full output, stops reading, and the writer then
    // blocks too.
    constexpr qsizetype size = 64 * 1024 * 1024;
    // Standard error fills while standard input is still being written and
    // standard output read back.
    const QString program = tools.add(u"pump"_s, "/usr/bin/head -c " + QByteArray::number(size)
                                                     + " /dev/zero | /usr/bin/tr '\\0' e >&2 &\n/bin/cat\nwait\n");
    const QByteArray input(size, 'i');
    const CommandResult result =
        await(harness.start().launchProcess(std::nullopt, program, {}, tools.path(), currentProcessEnvironment(), input));
    EXPECT_EQ(result.status, 0);
    // The sizes are asserted first, so cut-off output ends the test before the long comparisons.
    // Both streams are plain ASCII, so the number of characters equals the number of bytes.
    ASSERT_EQ(result.standardOutput.size(), size);
    ASSERT_EQ(result.standardError.size(), size);
    EXPECT_EQ(result.standardOutput, QString(size, u'i'));
    EXPECT_EQ(result.standardError, QString(size, u'e'));
}

TEST_F(LocalProcessLauncherTest, StoppingATasksProcessStopsEverythingItStarted)
{
    struct Case {
        const char *name;
        QByteArray prelude;
        int signal;
    };
    // The signal is the one expected to end the script's shell: 15 where SIGTERM works, 9 where
    // the trap ignores it.
    const Case cases[] = {
        {"an agent that ends on SIGTERM", "", SIGTERM},
        // The shell's children inherit the ignored signal: only the kill
        // after the grace period ends the group.
        {"an agent that ignores SIGTERM", "trap '' TERM\n", SIGKILL},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString pidFile = tools.filePath(u"sleep-%1.pid"_s.arg(++row));
        // The script is named claude because an agent's launch returns a result even when a signal
        // ends it. It writes the sleep's pid to a .tmp file and renames that, so the final name
        // never shows a half-written pid. The closing wait keeps the shell alive until the stop.
        const QString program =
            tools.add(u"bin-%1/claude"_s.arg(row),
                      c.prelude + "/bin/sleep 300 &\necho $! > '" + QFile::encodeName(pidFile) + ".tmp'\n/bin/mv '"
                          + QFile::encodeName(pidFile) + ".tmp' '" + QFile::encodeName(pidFile) + "'\nwait\n");
        Service &service = harness.start({}, ProcessRunner(std::chrono::milliseconds(300)));

        auto launch = service.launchProcess(u"task-1"_s, program, {}, tools.path(), currentProcessEnvironment());
        // The child can run its first lines before the launch has seen it start.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QFileInfo::exists(pidFile) && service.hasActiveProcess(u"task-1"_s); }, 20000));
        // A missing or unreadable pid becomes 0 and ends the test here. It must not go further,
        // because kill with pid 0 signals the test's own process group.
        const pid_t sleeper = readFile(pidFile).value_or("0").trimmed().toInt();
        ASSERT_GT(sleeper, 0);

        await(service.stopProcess(u"task-1"_s));
        const CommandResult result = await(std::move(launch));
        EXPECT_EQ(result.terminationReason, u"uncaught_signal"_s);
        // For a process ended by a signal, the status holds the signal's number and not an exit
        // code.
        EXPECT_EQ(result.status, c.signal);
        EXPECT_FALSE(service.hasActiveProcess(u"task-1"_s));
        // The launch ending shows only that the shell is gone. The sleep is checked by itself, and
        // killed below if it survived, so a failed test does not leave it running for five
        // minutes.
        const bool ended = processEnds(sleeper);
        EXPECT_TRUE(ended) << "the agent's child outlived the stop";
        if (!ended)
            ::kill(sleeper, SIGKILL);
    }
}

TEST_F(LocalProcessLauncherTest, AStopThatComesWhileTheChildStartsStopsItOnceItHasStarted)
{
    const QString pidFile = tools.filePath(u"starting-sleep.pid"_s);
    const QString program = tools.add(u"bin-starting/claude"_s,
                                      "/bin/sleep 300 &\necho $! > '" + QFile::encodeName(pidFile) + ".tmp'\n/bin/mv '"
                                          + QFile::encodeName(pidFile) + ".tmp' '" + QFile::encodeName(pidFile)
                                          + "'\nwait\n");
    Service &service = harness.start({}, ProcessRunner(std::chrono::milliseconds(300)));

    // The launch is suspended in the child's start: not registered yet.
    auto launch = service.launchProcess(u"task-2"_s, program, {}, tools.path(), currentProcessEnvironment());
    ASSERT_FALSE(service.hasActiveProcess(u"task-2"_s));
    // Nothing is registered under the key yet, so the stop has no process to signal. It has to be
    // remembered and applied when the start completes, or the launch below would last as long as
    // the sleep.
    await(service.stopProcess(u"task-2"_s));

    const CommandResult result = await(std::move(launch));
    EXPECT_EQ(result.terminationReason, u"uncaught_signal"_s);
    EXPECT_FALSE(service.hasActiveProcess(u"task-2"_s));
    // A later launch of the key is not stopped by the old request.
    const QString quick = tools.add(u"bin-quick/claude"_s, "echo done\n");
    // Reusing the key shows that the remembered stop was used up: this launch ends by a normal
    // exit with its output complete.
    const CommandResult next =
        await(service.launchProcess(u"task-2"_s, quick, {}, tools.path(), currentProcessEnvironment()));
    EXPECT_EQ(next.terminationReason, u"exit"_s);
    EXPECT_EQ(next.standardOutput, u"done\n"_s);
    // The stop may hit the shell before it has written the pid, so a missing file is a valid
    // outcome and there is then no sleep to check.
    if (const auto pid = readFile(pidFile)) {
        const pid_t sleeper = pid->trimmed().toInt();
        const bool ended = sleeper > 0 && processEnds(sleeper);
        EXPECT_TRUE(ended) << "the agent's child outlived the stop";
        if (!ended && sleeper > 0)
            ::kill(sleeper, SIGKILL);
    }
}

TEST_F(LocalProcessLauncherTest, ReportsATasksCodexLaunchFirstAndStartsNothingWhenTheReportFails)
{
    struct Case {
        const char *name;
        std::optional<QString> taskID;
        int replyStatus;
        bool started;
    };
    const Case cases[] = {
        {"a task's launch, reported", u"task-7"_s, 200, true},
        {"a task's launch whose report fails", u"task-7"_s, 500, false},
        {"a release resolution's launch, never reported", std::nullopt, 200, true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = u"codex-calls-%1"_s.arg(++row);
        // The version query is answered before the recorder's lines, so it leaves no entry and the
        // log counts agent runs alone.
        const QString program = tools.add(u"bin-%1/codex"_s.arg(row),
                                          "if [ \"$1\" = --version ]; then echo 'codex-cli 9.8.7'; exit 0; fi\n"
                                              + tools.recorder(log));
        Service &service = harness.start();
        // The fake service keeps its requests across rows. Remembering the count lets mid(before)
        // below pick out those of this row.
        const int before = harness.fakeService.requestCount();
        const int replyStatus = c.replyStatus;
        harness.fakeService.setHandler(
            [replyStatus](const RecordedRequest &) { return FakeReply::json(replyStatus, "{\"ok\":true}"); });

        const LocalCodexInvocation invocation = codexInvocation(program, tools.path(), c.taskID);
        auto launch = service.launchCodex(invocation, c.taskID);
        if (c.started) {
            EXPECT_EQ(await(std::move(launch)).status, 0);
            EXPECT_EQ(tools.recorded(log).size(), 1);
        } else {
            // The caller gets the report's own APIError, and the empty log shows that the report
            // is awaited before the agent starts.
            EXPECT_TRUE(failureOf<APIError>(std::move(launch)));
            EXPECT_TRUE(tools.recorded(log).isEmpty()) << "the agent started";
        }

        const QList<RecordedRequest> requests = harness.fakeService.requests().mid(before);
        // Without a task id there is no report, so the checks of its content do not apply.
        if (!c.taskID) {
            EXPECT_TRUE(requests.isEmpty());
            continue;
        }
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].path, "/api/v1/tasks/task-7/local-execution");
        const QJsonObject body = QJsonDocument::fromJson(requests[0].body).object();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
        // whole list also fails on an additional key.
        EXPECT_EQ(body.keys(), (QStringList{u"action"_s, u"launchTelemetry"_s}));
        EXPECT_EQ(body.value(u"action"_s).toString(), u"launch"_s);
        const QJsonObject telemetry = body.value(u"launchTelemetry"_s).toObject();
        EXPECT_EQ(telemetry.value(u"taskId"_s).toString(), u"task-7"_s);
        // The script's echo ends the version with a newline and the report has none, so the output
        // is trimmed before it is sent.
        EXPECT_EQ(telemetry.value(u"codexVersion"_s).toString(), u"codex-cli 9.8.7"_s);
    }
}

} // namespace
