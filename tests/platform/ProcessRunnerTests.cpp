/*
 * Starts real programs through a ProcessRunner and checks what the child is given (arguments,
 * environment, descriptors, standard streams) and how its end is reported. run() takes a child to
 * its end and yields a ProcessResult; start() yields a RunningProcess, which the tests follow by
 * its signals and then stop, cancel or delete. The tests of stopping share one path:
 * scriptWithGrandchild() has a shell publish the pid of its background sleep, readPid() fetches
 * it, and waitUntilEnded() watches that process go. Several checks read /proc, so the tests need
 * Linux.
 */
#include "platform/ProcessRunner.h"

#include "support/Await.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;

namespace {

// Absolute, because a request whose program path is relative is refused.
const QString shell = QStringLiteral("/bin/sh");

// A request running `script` through /bin/sh; `arguments` become "$@".
ProcessRequest script(const QString &text, const QStringList &arguments = {})
{
    ProcessRequest request;
    request.program = shell;
    // With -c the first word after the script text becomes $0, so "sh" fills that place and the
    // first of `arguments` lands in $1. Without it the first argument would be lost from "$@".
    request.arguments = QStringList{QStringLiteral("-c"), text, QStringLiteral("sh")} + arguments;
    return request;
}

// Splits records that each end in a NUL. split() leaves one empty piece behind the last
// terminator, and only that piece is dropped, so an empty last record survives: "a\0\0" gives "a"
// and "". Empty input gives an empty list.
QList<QByteArray> splitAtNul(const QByteArray &bytes)
{
    QList<QByteArray> parts = bytes.split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

// Parses what `env -0` prints. Each entry is cut at its first '=', so `EQUALS=a=b=c` gives the
// name EQUALS and the value a=b=c.
ProcessEnvironment environmentFromNulList(const QByteArray &bytes)
{
    ProcessEnvironment environment;
    for (const QByteArray &entry : splitAtNul(bytes)) {
        const qsizetype equals = entry.indexOf('=');
        environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    return environment;
}

// Nobody reaps orphans in some containers, so a zombie counts as ended.
bool processHasEnded(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the pid exists. An error other than ESRCH,
    // such as EPERM, means that there is such a process, so it counts as still running.
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    // kill() succeeds for a zombie too, so the state has to come from /proc. If the file cannot be
    // opened by now, the process is taken to have gone since the call above.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The line reads `pid (name) state ...`, and the name may itself hold spaces and parentheses,
    // so only the last ')' is a reliable mark. The state letter stands two characters on: in `42
    // (sleep) Z 1` the ')' is at index 9 and the Z at 11. A line without ')' counts as still
    // running.
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && line.mid(afterName + 2, 1) == "Z";
}

// Spins the event loop until the process has ended; the bound only keeps a
// broken stop from hanging the test.
bool waitUntilEnded(qint64 pid)
{
    // 1000 attempts of 10 ms make a bound of about ten seconds.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (processHasEnded(pid))
            return true;
        // qWait keeps the event loop turning between checks; a plain sleep would hold back
        // whatever is queued on this thread.
        QTest::qWait(10);
    }
    // One last look, for a process that ended during the final wait.
    return processHasEnded(pid);
}

// Who of a stopped group ignores SIGTERM.
enum class TermIgnoredBy { nobody, everyone, grandchild };

// A script that starts `sleep` in the background, publishes its pid in
// `pidFile` (renamed into place, so a reader never sees half of it) and
// waits for it.
QString scriptWithGrandchild(const QString &pidFile, TermIgnoredBy ignoredBy)
{
    // An ignored signal stays ignored across exec, so the sleep inherits the subshell's trap while
    // the leader keeps the default. exec also keeps the pid, so $! names the sleep itself and not
    // a shell around it.
    const QString sleeper = ignoredBy == TermIgnoredBy::grandchild
        ? QStringLiteral("(trap '' TERM; exec sleep 600) &")
        : QStringLiteral("sleep 600 &");
    // For `everyone` the trap comes first, so the leader ignores SIGTERM and the sleep it starts
    // inherits that. The path is pasted into the text in place of $1, not passed as an argument,
    // so it must hold nothing that a shell expands inside double quotes. With /tmp/p and `nobody`
    // the script is `sleep 600 & echo $! > "/tmp/p.new" && mv "/tmp/p.new" "/tmp/p"; wait`.
    return QStringLiteral("%1 %2 echo $! > \"$1.new\" && mv \"$1.new\" \"$1\"; wait")
        .arg(ignoredBy == TermIgnoredBy::everyone ? QStringLiteral("trap '' TERM;") : QString(), sleeper)
        .replace(QStringLiteral("$1"), pidFile);
}

// Returns 0 while the file is missing or holds no number. No started child has pid 0, so callers
// can poll for a result above 0.
qint64 readPid(const QString &pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().trimmed().toLongLong();
}

// Calls `action` once the file exists (watching its folder, no polling).
class WhenFileAppears final {
public:
    // The folder of `path` must exist already. A file that is there before the watch begins goes
    // unnoticed until something else in the folder changes.
    WhenFileAppears(const QString &path, std::function<void()> action)
        : m_path(path)
        , m_action(std::move(action))
    {
        // The folder is watched because the file does not exist yet, and a watcher cannot be given
        // a path that is not there.
        m_watcher.addPath(QFileInfo(path).absolutePath());
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher, [this] { check(); });
    }

private:
    void check()
    {
        // Any change in the folder leads here, including the creation of the ".new" file before
        // its rename, so the file itself has to be looked for each time.
        if (m_done || !QFile::exists(m_path))
            return;
        // Set before the call, so that the action runs at most once even if it turns the event
        // loop and another change arrives meanwhile.
        m_done = true;
        m_action();
    }

    QString m_path;
    std::function<void()> m_action;
    QFileSystemWatcher m_watcher;
    bool m_done = false;
};

// Gives each test its own runner and an empty temporary folder, which is removed with the fixture.
// Cases that loop inside one test share that folder and so need file names of their own.
class ProcessRunnerTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_folder.filePath(name); }

    ProcessRunner m_runner{200ms};
    QTemporaryDir m_folder;
};

TEST_F(ProcessRunnerTest, PassesEveryArgumentUnchangedWithoutAShell)
{
    // Each of these would be split, expanded, run or taken for an option somewhere if the list
    // were joined into a command line. The empty string would vanish altogether.
    const QStringList arguments{
        QStringLiteral("two words"),   QStringLiteral("a;b"),         QStringLiteral("$(touch pwned)"),
        QStringLiteral("`touch pwned`"), QStringLiteral("'single'"),  QStringLiteral("\"double\""),
        QString(),                     QStringLiteral("*"),           QStringLiteral("back\\slash"),
        QStringLiteral("line\nbreak"), QStringLiteral("> out"),       QStringLiteral("é ünïcode"),
        QStringLiteral("--"),          QStringLiteral("-c"),
    };
    ProcessRequest request;
    request.program = QStringLiteral("/usr/bin/printf");
    // printf repeats its format until the arguments run out, so each argument comes back followed
    // by a NUL: `two words\0a;b\0...`. An argument can never contain a NUL, so the pieces cannot
    // be confused, and the empty argument shows as an empty piece.
    request.arguments = QStringList{QStringLiteral("%s\\0")} + arguments;
    request.workingDirectory = m_folder.path();

    const ProcessResult result = await(m_runner.run(request));

    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    QStringList received;
    for (const QByteArray &part : splitAtNul(result.standardOutput))
        received.append(QString::fromUtf8(part));
    EXPECT_EQ(received, arguments);
    // The child ran in this folder, so a `touch pwned` or `> out` that got carried out would have
    // left a file here.
    EXPECT_EQ(QDir(m_folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{});
}

// A child that outlives a killed app must not die at its next write to the
// app's closed pipes, half-way through what it was doing.
TEST_F(ProcessRunnerTest, AChildIgnoresSIGPIPE)
{
    ProcessRequest request;
    // grep is started without a shell, so /proc/self is the direct child and the mask is the one
    // it was started with; ignored signals stay ignored across exec.
    request.program = QStringLiteral("/usr/bin/grep");
    request.arguments = {QStringLiteral("^SigIgn:"), QStringLiteral("/proc/self/status")};

    const ProcessResult result = await(m_runner.run(request));

    ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
    const QByteArray mask = result.standardOutput.mid(result.standardOutput.indexOf(':') + 1).trimmed();
    bool parsed = false;
    const qulonglong ignored = mask.toULongLong(&parsed, 16);
    ASSERT_TRUE(parsed) << result.standardOutput.toStdString();
    // The mask is hexadecimal with signal n at bit n - 1. SIGPIPE is 13 on Linux, so bit 12, or
    // 0x1000, must be set.
    EXPECT_TRUE(ignored & (1ULL << (SIGPIPE - 1))) << result.standardOutput.toStdString();
}

// git ends itself on a broken pipe whatever SIGPIPE does, so a run to the
// end writes into files that stay writable when the app is gone, and leaves
// none behind.
TEST_F(ProcessRunnerTest, ARunToTheEndWritesIntoFilesWithoutNamesNotIntoPipes)
{
    // Hidden and System bring in dot files, sockets and FIFOs, so that a leftover of those kinds
    // would show up in the comparison at the end too.
    const QStringList before = QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const bool merged : {false, true}) {
        SCOPED_TRACE(merged ? "merged" : "apart");
        ProcessRequest request;
        request.program = QStringLiteral("/usr/bin/sh");
        // `stat -L` follows the link and describes the open file itself. readlink shows the name
        // behind the descriptor, to which Linux adds "(deleted)" once the file has been unlinked.
        // The last command reports on standard error through standard error, so its line moves
        // into standard output only when the two are merged: three lines there instead of two.
        request.arguments = {QStringLiteral("-c"),
                             QStringLiteral("stat -L -c %F /dev/stdout; readlink /proc/self/fd/1; stat -L -c %F /dev/stderr >&2")};
        request.mergeOutput = merged;

        const ProcessResult result = await(m_runner.run(request));

        ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
        const QList<QByteArray> lines = result.standardOutput.trimmed().split('\n');
        ASSERT_EQ(lines.size(), merged ? 3 : 2) << result.standardOutput.toStdString();
        // Only the start is compared, because stat says "regular empty file" until something has
        // been written and "regular file" afterwards.
        EXPECT_TRUE(lines[0].startsWith("regular")) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith("(deleted)")) << lines[1].toStdString();
        EXPECT_TRUE((merged ? lines[2] : result.standardError).startsWith("regular"));
    }
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
}

// A lock the app takes on the descriptor lasts as long as the child or
// anything it started runs, the app's own copy closed or not; every other
// descriptor of the app stays out of the child.
TEST_F(ProcessRunnerTest, AChildKeepsOnlyTheDescriptorItIsGivenAndWhatItStartsHoldsItsLockToTheEnd)
{
    const QByteArray lockPath = QFile::encodeName(path(QStringLiteral("lock")));
    const int given = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A second descriptor on the same file that is never given away. It is the control that shows
    // whether the child gets more than it should.
    const int other = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(given, 0);
    ASSERT_GE(other, 0);
    // flock() locks belong to the open file description, not to the process. The probe opens the
    // file anew and so conflicts with a lock taken through `given`, even from this same process.
    // It asks for an exclusive lock because that clashes with a shared one; if it gets the lock,
    // closing the probe gives it back.
    const auto isLocked = [&lockPath] {
        const int probe = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC);
        const bool locked = ::flock(probe, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(probe);
        return locked;
    };
    // Prints whichever of the two descriptor numbers is open in the shell. The final `true` keeps
    // the exit status at 0 when the last test finds nothing.
    const QString openIn = QStringLiteral("for fd in %1 %2; do [ -e /proc/self/fd/$fd ] && echo $fd; done; true")
                               .arg(given)
                               .arg(other);

    ProcessRequest listing = script(openIn);
    // Without inheritedDescriptor neither number may be open in the child.
    EXPECT_EQ(await(m_runner.run(listing)).standardOutput, QByteArray());
    listing.inheritedDescriptor = given;
    EXPECT_EQ(await(m_runner.run(listing)).standardOutput, QByteArray::number(given) + '\n');

    ASSERT_EQ(::flock(given, LOCK_SH), 0);
    const QString pidFile = path(QStringLiteral("grandchild"));
    ProcessRequest holding = script(scriptWithGrandchild(pidFile, TermIgnoredBy::grandchild));
    holding.inheritedDescriptor = given;
    std::unique_ptr<RunningProcess> running = await(m_runner.start(holding));
    // Once the pid is published the grandchild has been forked and holds its copy of the
    // descriptor. Only then may the app close its own, or the lock could end before anyone else
    // held it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readPid(pidFile) > 0; }, 60000));
    ::close(given);
    ::close(other);
    EXPECT_TRUE(isLocked());

    // The leader goes first; its grandchild, which shrugs SIGTERM off, holds
    // the lock until the group is killed.
    await(running->stop());
    // The lock is released when the last copy of the descriptor closes, so the grandchild has to
    // be gone before the next check.
    ASSERT_TRUE(waitUntilEnded(readPid(pidFile)));
    EXPECT_FALSE(isLocked());
}

TEST_F(ProcessRunnerTest, AGivenEnvironmentIsTheChildsWholeEnvironment)
{
    struct Case {
        const char *name;
        ProcessEnvironment environment;
    };
    // The first case matters most: an environment that is given but empty must not be taken for
    // none given, which would hand the child the app's own.
    const Case cases[] = {
        {"nothing", {}},
        {"one variable", {{QStringLiteral("ONLY"), QStringLiteral("one")}}},
        {"awkward values",
         {{QStringLiteral("EQUALS"), QStringLiteral("a=b=c")},
          {QStringLiteral("EMPTY"), QString()},
          {QStringLiteral("LINES"), QStringLiteral("first\nsecond")},
          {QStringLiteral("SPACES"), QStringLiteral(" padded ")}}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ProcessRequest request;
        // env is run directly, since a shell in between could add variables of its own, such as
        // PWD. With -0 the entries end in NUL, so the newline in LINES does not split its value.
        request.program = QStringLiteral("/usr/bin/env");
        request.arguments = {QStringLiteral("-0")};
        request.environment = testCase.environment;

        const ProcessResult result = await(m_runner.run(request));

        ASSERT_TRUE(result.succeeded()) << result.standardError.toStdString();
        EXPECT_EQ(environmentFromNulList(result.standardOutput), testCase.environment);
    }
}

TEST_F(ProcessRunnerTest, WithoutAnEnvironmentTheChildSeesTheAppsOwnAsReadAtTheCall)
{
    // Set while the app is running, so an environment copied once at start-up would lack it.
    qputenv("CORVANE_RUNNER_PROBE", "set after start-up");
    ProcessRequest request;
    request.program = QStringLiteral("/usr/bin/env");
    request.arguments = {QStringLiteral("-0")};

    const ProcessResult result = await(m_runner.run(request));
    // Read before the probe is unset, so that both sides of the comparison include it.
    const ProcessEnvironment own = currentProcessEnvironment();
    qunsetenv("CORVANE_RUNNER_PROBE");

    const ProcessEnvironment seen = environmentFromNulList(result.standardOutput);
    EXPECT_EQ(seen, own);
    // Two lists could also agree by both lacking something, so a few variables are compared with
    // Qt's own reading of them.
    EXPECT_EQ(seen.value(QStringLiteral("HOME")), qEnvironmentVariable("HOME"));
    EXPECT_EQ(seen.value(QStringLiteral("PATH")), qEnvironmentVariable("PATH"));
    EXPECT_EQ(seen.value(QStringLiteral("CORVANE_RUNNER_PROBE")), QStringLiteral("set after start-up"));
}

TEST_F(ProcessRunnerTest, RunsInTheGivenWorkingFolder)
{
    ProcessRequest request;
    request.program = QStringLiteral("/bin/pwd");
    // -P prints the path with symbolic links resolved. The expected side uses canonicalPath() for
    // the same reason, as the temporary folder may lie behind a link.
    request.arguments = {QStringLiteral("-P")};
    request.workingDirectory = m_folder.path();

    const ProcessResult result = await(m_runner.run(request));

    EXPECT_EQ(result.standardOutput.trimmed(), QDir(m_folder.path()).canonicalPath().toUtf8());
}

TEST_F(ProcessRunnerTest, ReadsAMegabyteOnEachPipeWhileTheChildWritesBothWithoutReading)
{
    // 256 rounds of 4 KiB to standard output, then 4 KiB to standard error:
    // a runner reading one pipe to its end first would leave the child stuck
    // on the other.
    const ProcessResult result = await(m_runner.run(script(QStringLiteral(
        "i=0; while [ $i -lt 256 ]; do printf '%4096s' '' | tr ' ' o; printf '%4096s' '' | tr ' ' e >&2; "
        "i=$((i+1)); done"))));

    ASSERT_TRUE(result.succeeded());
    // 256 rounds of 4096 bytes are 1048576, which is 1 << 20. printf pads an empty string to 4096
    // spaces and tr turns them into letters, so a single lost or strayed byte breaks the equality.
    EXPECT_EQ(result.standardOutput, QByteArray(1 << 20, 'o'));
    EXPECT_EQ(result.standardError, QByteArray(1 << 20, 'e'));
}

TEST_F(ProcessRunnerTest, AMegabyteOfStandardInputReachesTheChildWhileItsOutputIsRead)
{
    // Counts upwards as `0\01\02\0...`, so a piece that is lost, repeated or out of order changes
    // the bytes, and the NULs catch any handling as C strings.
    QByteArray input;
    for (int i = 0; input.size() < (1 << 20); ++i)
        input.append(QByteArray::number(i)).append('\0');
    // The first cat writes out what it reads as it goes. A megabyte is more than a Linux pipe
    // holds by default (64 KiB), so the input has to be fed in pieces while the child runs.
    ProcessRequest request = script(QStringLiteral("cat; cat >&2 </dev/null"));
    request.standardInput = input;

    const ProcessResult result = await(m_runner.run(request));

    ASSERT_TRUE(result.succeeded());
    EXPECT_EQ(result.standardOutput, input);
}

TEST_F(ProcessRunnerTest, StandardInputIsTheGivenBytesThenEndOfFileOrElseDevNull)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> standardInput;
        QByteArray expectedRead;
        QByteArray expectedSource;
    };
    // The explicit size 6 keeps the bytes behind the embedded NUL, where the constructor would
    // otherwise stop. "empty" and "absent" read the same, nothing, and differ only in what
    // descriptor 0 leads to.
    const Case cases[] = {
        {"given", QByteArray("a\0b\n c", 6), QByteArray("a\0b\n c", 6), "pipe:"},
        {"empty", QByteArray(), QByteArray(), "pipe:"},
        {"absent", std::nullopt, QByteArray(), "/dev/null"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // cat returns only at end of file: a pipe left open would hang here.
        ProcessRequest request = script(QStringLiteral("cat; printf '|'; readlink /proc/self/fd/0"));
        request.standardInput = testCase.standardInput;

        const ProcessResult result = await(m_runner.run(request));

        // The bar divides the echoed input from the link target. The link of a pipe reads
        // `pipe:[number]`, hence the comparison of its start only.
        const qsizetype bar = result.standardOutput.lastIndexOf('|');
        ASSERT_GE(bar, 0);
        EXPECT_EQ(result.standardOutput.left(bar), testCase.expectedRead);
        EXPECT_TRUE(result.standardOutput.mid(bar + 1).startsWith(testCase.expectedSource))
            << result.standardOutput.toStdString();
    }
}

TEST_F(ProcessRunnerTest, ReportsHowTheChildEnded)
{
    struct Case {
        const char *script;
        // The exit code or the signal number, depending on `termination`. The two ranges overlap:
        // `exit 15` and a SIGTERM both give 15, so the status means nothing by itself.
        int status;
        ProcessTermination termination;
    };
    // `$$` is the shell's own pid, so these scripts kill the direct child. The signal number is
    // expected as it is, not in the shell's form of 128 plus the number.
    const Case cases[] = {
        {"exit 0", 0, ProcessTermination::exit},
        {"exit 3", 3, ProcessTermination::exit},
        {"exit 255", 255, ProcessTermination::exit},
        {"kill -TERM $$", SIGTERM, ProcessTermination::signal},
        {"kill -KILL $$", SIGKILL, ProcessTermination::signal},
        {"kill -SEGV $$", SIGSEGV, ProcessTermination::signal},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.script);
        const ProcessResult result = await(m_runner.run(script(QString::fromUtf8(testCase.script))));

        EXPECT_EQ(result.status, testCase.status);
        EXPECT_EQ(result.termination, testCase.termination);
        EXPECT_EQ(result.succeeded(), testCase.status == 0);
    }
}

TEST_F(ProcessRunnerTest, KeepsTheOutputsApartUnlessAskedToMergeThem)
{
    ProcessRequest request = script(QStringLiteral("echo out; echo err >&2; echo out again"));

    const ProcessResult separate = await(m_runner.run(request));
    request.mergeOutput = true;
    const ProcessResult merged = await(m_runner.run(request));

    EXPECT_EQ(separate.standardOutput, "out\nout again\n");
    EXPECT_EQ(separate.standardError, "err\n");
    // Merged output keeps the order in which the child wrote, which cannot be told from the two
    // separate outputs.
    EXPECT_EQ(merged.standardOutput, "out\nerr\nout again\n");
    EXPECT_EQ(merged.standardError, "");
}

TEST_F(ProcessRunnerTest, AChildThatCannotStartFailsWithTheReason)
{
    // Has a valid first line but no execute permission, so only the permission can be what stops
    // it. The inner block closes the file before it is used as a program.
    const QString plainFile = path(QStringLiteral("not-executable"));
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho ran\n");
    }
    struct Case {
        const char *name;
        QString program;
        QString workingDirectory;
        const char *reason; // within the platform's wording
    };
    // Unrefused, either relative path would start /bin/sh.
    const Case cases[] = {
        {"missing program", path(QStringLiteral("missing")), QString(), "No such file or directory"},
        {"not executable", plainFile, QString(), "Permission denied"},
        {"a folder", m_folder.path(), QString(), "Permission denied"},
        {"missing working folder", shell, path(QStringLiteral("gone")), "chdir: No such file or directory"},
        {"relative path", QStringLiteral("sh"), QString(), "The program path \"sh\" is not absolute."},
        {"relative path with a folder", QStringLiteral("bin/sh"), QStringLiteral("/"),
         "The program path \"bin/sh\" is not absolute."},
        {"empty path", QString(), QString(), "The program path \"\" is not absolute."},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ProcessRequest request;
        request.program = testCase.program;
        // Arguments that /bin/sh would accept, so a shell started by mistake would succeed and the
        // expected error would not come.
        request.arguments = {QStringLiteral("-c"), QStringLiteral("echo ran")};
        request.workingDirectory = testCase.workingDirectory;

        const auto error = failureOf<ProcessLaunchError>(m_runner.run(request));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->program(), testCase.program);
        // The "chdir:" in front is what tells a missing working folder from a missing program, as
        // the system's words are the same for both.
        EXPECT_TRUE(error->errorDescription().contains(QString::fromUtf8(testCase.reason)))
            << error->errorDescription().toStdString();
        // start() has to refuse the same requests as run().
        EXPECT_TRUE(failureOf<ProcessLaunchError>(m_runner.start(request)).has_value());
    }
}

TEST_F(ProcessRunnerTest, AnAlreadyCancelledRunStartsNothing)
{
    // Leaves a file behind if it ever runs, which is how the end of the test can tell that neither
    // call started it.
    ProcessRequest request = script(QStringLiteral("touch \"$1\""), {path(QStringLiteral("ran"))});
    request.cancellation = CancellationToken::create();
    request.cancellation.cancel();

    EXPECT_TRUE(failureOf<CancellationError>(m_runner.run(request)).has_value());
    EXPECT_TRUE(failureOf<CancellationError>(m_runner.start(request)).has_value());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("ran"))));
}

TEST_F(ProcessRunnerTest, CancelOrTimeoutStopsTheChildAndWhatItStarted)
{
    struct Case {
        const char *name;
        bool byTimeout;
        TermIgnoredBy ignoredBy;
    };
    const Case cases[] = {
        {"cancelled", false, TermIgnoredBy::nobody},
        {"timed out", true, TermIgnoredBy::nobody},
        {"cancelled, SIGTERM ignored", false, TermIgnoredBy::everyone},
        {"timed out, SIGTERM ignored", true, TermIgnoredBy::everyone},
        {"cancelled, SIGTERM ignored by the grandchild", false, TermIgnoredBy::grandchild},
        {"timed out, SIGTERM ignored by the grandchild", true, TermIgnoredBy::grandchild},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The pointer difference is the index of the case, giving grandchild-0, grandchild-1 and
        // so on. With a shared name a case could read the pid left by the one before.
        const QString pidFile = path(QStringLiteral("grandchild-%1").arg(&testCase - cases));
        ProcessRequest request = script(scriptWithGrandchild(pidFile, testCase.ignoredBy));
        request.cancellation = CancellationToken::create();
        const CancellationToken token = request.cancellation;
        // Cancelling waits for the pid file; any earlier and the child could be stopped before it
        // had a grandchild to check. The action runs while the event loop turns inside the wait
        // for run() below.
        WhenFileAppears cancelWhenStarted(pidFile, [&] {
            if (!testCase.byTimeout)
                token.cancel();
        });
        // The script also has to publish its pid within this time, or readPid() gives 0 further
        // down and the case fails.
        if (testCase.byTimeout)
            request.timeout = 1500ms;

        if (testCase.byTimeout) {
            const auto error = failureOf<ProcessTimeoutError>(m_runner.run(request));
            ASSERT_TRUE(error.has_value());
            EXPECT_EQ(error->limit(), 1500ms);
            // 1500 ms is not a whole number of seconds, so the sentence counts milliseconds.
            EXPECT_EQ(error->errorDescription(), QStringLiteral("/bin/sh did not finish within 1500 milliseconds."));
        } else {
            EXPECT_TRUE(failureOf<CancellationError>(m_runner.run(request)).has_value());
        }

        // The error from run() says nothing about the grandchild, so its end is checked separately
        // by pid.
        const qint64 grandchild = readPid(pidFile);
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(waitUntilEnded(grandchild));
    }
}

TEST_F(ProcessRunnerTest, TimeoutSentenceCountsWholeSeconds)
{
    // 120 s divides evenly and is told in seconds, the counterpart to the 1500 ms above.
    EXPECT_EQ(ProcessTimeoutError(QStringLiteral("/usr/bin/git"), 120s).errorDescription(),
              QStringLiteral("/usr/bin/git did not finish within 120 seconds."));
}

TEST_F(ProcessRunnerTest, ALongLivedChildDeliversOutputAsItArrivesThenItsExit)
{
    // The child blocks on this FIFO between its two halves, so the test decides when the second
    // half may begin and no timing is involved.
    const QString fifo = path(QStringLiteral("go"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ProcessRequest request = script(QStringLiteral("echo first; echo first-err >&2; read line < \"$1\"; "
                                                   "echo \"second $line\"; exit 4"),
                                    {fifo});
    std::unique_ptr<RunningProcess> running = await(m_runner.start(request));

    // One list for both streams and the exit, so that their order relative to each other can be
    // checked.
    QStringList events;
    QObject::connect(running.get(), &RunningProcess::standardOutputReceived, running.get(),
                     [&](const QByteArray &bytes) { events.append(QStringLiteral("out:") + QString::fromUtf8(bytes)); });
    QObject::connect(running.get(), &RunningProcess::standardErrorReceived, running.get(),
                     [&](const QByteArray &bytes) { events.append(QStringLiteral("err:") + QString::fromUtf8(bytes)); });
    QObject::connect(running.get(), &RunningProcess::exited, running.get(), [&](const ProcessResult &result) {
        events.append(QStringLiteral("exit:%1").arg(result.status));
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return events.size() >= 2; }, 60000));
    EXPECT_TRUE(running->isRunning());
    // The child is now held at its read, so nothing beyond the first line of each stream can have
    // come.
    EXPECT_EQ(events.size(), 2);

    // Opening blocks until the child opens its end.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "go\n", 3), 3);
    ::close(writer);
    const ProcessResult ended = await(running->waitForExit());

    EXPECT_EQ(ended.status, 4);
    EXPECT_EQ(ended.termination, ProcessTermination::exit);
    EXPECT_FALSE(running->isRunning());
    ASSERT_TRUE(running->exitResult().has_value());
    EXPECT_EQ(running->exitResult()->status, 4);
    // The two streams are independent and may arrive in either order, so the first two events are
    // sorted before comparing. What follows has a fixed order: the last output comes before the
    // exit.
    QStringList firstTwo = events.mid(0, 2);
    firstTwo.sort();
    EXPECT_EQ(firstTwo, (QStringList{QStringLiteral("err:first-err\n"), QStringLiteral("out:first\n")}));
    EXPECT_EQ(events.mid(2), (QStringList{QStringLiteral("out:second go\n"), QStringLiteral("exit:4")}));
}

TEST_F(ProcessRunnerTest, OutputOfAChildThatEndsAtOnceWaitsForTheCallerToConnect)
{
    std::unique_ptr<RunningProcess> running = await(m_runner.start(script(QStringLiteral("echo early"))));
    // The child may have ended by now, but the event loop has not turned since start() resumed, so
    // its output and exit must still be waiting for these spies.
    QSignalSpy output(running.get(), &RunningProcess::standardOutputReceived);
    QSignalSpy exited(running.get(), &RunningProcess::exited);

    await(running->waitForExit());
    // Resumes at once now that it has ended.
    const ProcessResult again = await(running->waitForExit());

    ASSERT_EQ(output.size(), 1);
    EXPECT_EQ(output.at(0).at(0).toByteArray(), "early\n");
    EXPECT_EQ(exited.size(), 1);
    EXPECT_TRUE(again.succeeded());
    // A long-lived child's output goes out through the signals, so the result of waiting for its
    // exit carries none.
    EXPECT_TRUE(again.standardOutput.isEmpty());
}

TEST_F(ProcessRunnerTest, StoppingALongLivedChildEndsItsGroupEvenWhenItIgnoresSigterm)
{
    struct Case {
        const char *name;
        TermIgnoredBy ignoredBy;
        int signal; // that ended the leader
    };
    // The expected signal is the leader's alone. In the last case the leader obeys SIGTERM,
    // although the rest of its group has to be killed.
    const Case cases[] = {
        {"ends on SIGTERM", TermIgnoredBy::nobody, SIGTERM},
        {"ignores SIGTERM", TermIgnoredBy::everyone, SIGKILL},
        {"its grandchild ignores SIGTERM", TermIgnoredBy::grandchild, SIGTERM},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString pidFile = path(QStringLiteral("grandchild-%1").arg(&testCase - cases));
        std::unique_ptr<RunningProcess> running =
            await(m_runner.start(script(scriptWithGrandchild(pidFile, testCase.ignoredBy))));
        QSignalSpy exited(running.get(), &RunningProcess::exited);
        // With `everyone` the leader sets its trap before it publishes the pid, so it is sure to
        // ignore SIGTERM by the time stop() is called.
        ASSERT_TRUE(QTest::qWaitFor([&] { return readPid(pidFile) > 0; }, 60000));

        await(running->stop());

        EXPECT_FALSE(running->isRunning());
        ASSERT_TRUE(running->exitResult().has_value());
        EXPECT_EQ(running->exitResult()->termination, ProcessTermination::signal);
        EXPECT_EQ(running->exitResult()->status, testCase.signal);
        EXPECT_EQ(exited.size(), 1);
        EXPECT_TRUE(waitUntilEnded(readPid(pidFile)));
        // Stopping an ended child resumes at once and changes nothing.
        await(running->stop());
        EXPECT_EQ(running->exitResult()->status, testCase.signal);
        // Still one: the second stop() must not announce the exit again.
        EXPECT_EQ(exited.size(), 1);
    }
}

TEST_F(ProcessRunnerTest, CancellingTheTokenStopsALongLivedChild)
{
    ProcessRequest request = script(QStringLiteral("sleep 600 & wait"));
    request.cancellation = CancellationToken::create();
    std::unique_ptr<RunningProcess> running = await(m_runner.start(request));

    // Cancelled only after start() has returned, so the token must keep its hold on the running
    // child. Unlike a cancelled run(), waitForExit() throws no CancellationError here but reports
    // the signal that ended the child.
    request.cancellation.cancel();
    const ProcessResult ended = await(running->waitForExit());

    EXPECT_EQ(ended.termination, ProcessTermination::signal);
    EXPECT_EQ(ended.status, SIGTERM);
}

TEST_F(ProcessRunnerTest, DeletingALongLivedChildStopsItsGroupWithoutWaiting)
{
    struct Case {
        const char *name;
        TermIgnoredBy ignoredBy;
    };
    const Case cases[] = {
        {"ends on SIGTERM", TermIgnoredBy::nobody},
        {"ignores SIGTERM", TermIgnoredBy::everyone},
        {"its grandchild ignores SIGTERM", TermIgnoredBy::grandchild},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString pidFile = path(QStringLiteral("grandchild-%1").arg(&testCase - cases));
        std::unique_ptr<RunningProcess> running =
            await(m_runner.start(script(scriptWithGrandchild(pidFile, testCase.ignoredBy))));
        // Read now, since the object that knows the pid is about to be deleted.
        const qint64 leader = running->processId();
        ASSERT_TRUE(QTest::qWaitFor([&] { return readPid(pidFile) > 0; }, 60000));

        // No stop() and nothing awaited: the deletion alone has to set the stop going.
        // waitUntilEnded() then turns the event loop until leader and grandchild are gone, even
        // where SIGTERM is ignored.
        running.reset();

        EXPECT_TRUE(waitUntilEnded(leader));
        EXPECT_TRUE(waitUntilEnded(readPid(pidFile)));
    }
}

} // namespace
