/*
 * Drives the web preview service against real shell processes, real files under a temporary folder
 * and small HTTP listeners on this machine. The fixture owns the folder, a log, the process runner
 * and a service with short limits. Its startScript helper launches a script whose merged output
 * goes through the redactor into that log, which the service then reads for addresses and error
 * text. Tests run on the Qt event loop: they await the service's tasks or poll with
 * processEventsUntil, because exits, output and notifications arrive as events. The order runs
 * from reading logs, through probing and stopping, to the handling of a server's exit, where a run
 * has to be claimed on the service before its process can end.
 */
#include "local/webpreview/LocalWebPreviewService.h"

#include "local/webpreview/LocalPreviewSandbox.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "LocalWebPreviewServiceTesting.h"
#include "local/webpreview/RedactedPreviewOutput.h"
#include "platform/FileSystemError.h"
#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Files.h"
#include "support/GitRepository.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::await;
using testing::FakeReply;
using testing::FakeService;

// The path of the relay program comes in as a macro from the build, so this source compiles only
// where that definition is set.
const QString relayProgram = QStringLiteral(CORVANE_PREVIEW_RELAY);

// Polls a condition while keeping the event loop running, and returns false once the limit has
// passed. A blocking wait would stall the very events that make the condition true. The condition
// is tested before the clock, so one that already holds succeeds whatever the limit.
bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns early when nothing is pending, so without this pause the loop
        // would spin at full load.
        QThread::msleep(5);
    }
    return true;
}

// Returns a marker text instead of empty bytes on failure, so a missing file and an empty one give
// different results in a comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

using corvane::testing::writeFile;

// The fields of /proc/<pid>/stat after the command name; empty when the
// process is gone.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = file.readAll();
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // split starts after the last one. Index 0 is then the state letter, 1 the parent id and 2 the
    // process group.
    return stat.mid(stat.lastIndexOf(')') + 1).simplified().split(' ');
}

// Gone, or a zombie waiting for whoever inherited it.
bool processEnded(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return fields.isEmpty() || fields[0] == "Z";
}

// A process that is gone gives an empty field list, for which value(2) yields empty bytes and the
// result is 0, which matches no real group.
qint64 processGroupOf(qint64 pid)
{
    return statFields(pid).value(2).toLongLong();
}

// Limits small enough for tests that run into a deadline; fields not set here keep their defaults.
// The readiness deadline still has to leave room for the address that one test adds to the log
// after 150 ms.
LocalWebPreviewServiceLimits shortLimits()
{
    LocalWebPreviewServiceLimits limits;
    limits.readinessDeadline = std::chrono::milliseconds(1500);
    limits.probeInterval = std::chrono::milliseconds(20);
    limits.probeRequestTimeout = std::chrono::milliseconds(500);
    limits.stopPolls = 4;
    limits.stopPollInterval = std::chrono::milliseconds(25);
    return limits;
}

// Members are destroyed in reverse order: the service goes before the notifications object it
// points to, and the temporary folder goes last, after everything that may still use files in it.
class PreviewProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_log = m_folder.filePath(u"PreviewLogs/Web/owner-repo/pr-7.log"_s);
        writeFile(m_log, "Corvane Web Preview\nrepository: owner/repo\n");
    }

    // /bin/sh running the script with the given arguments ($1...), its output
    // merged into the preview log as the launch wires it.
    std::shared_ptr<LocalWebPreviewServerProcess> startScript(const QString &script,
                                                              const QStringList &arguments = {})
    {
        auto server = std::make_shared<LocalWebPreviewServerProcess>();
        server->output = std::make_unique<RedactedPreviewOutput>(m_log);
        // With sh -c, the word after the script becomes $0, so the extra "sh" is what makes the
        // caller's arguments begin at $1. The environment holds just PATH, which is how the
        // scripts find sleep and mv.
        ProcessRequest request{
            .program = u"/bin/sh"_s,
            .arguments = QStringList{u"-c"_s, script, u"sh"_s} + arguments,
            .environment = ProcessEnvironment{{u"PATH"_s, u"/usr/bin:/bin"_s}},
            .mergeOutput = true,
        };
        server->process = await(m_runner.start(std::move(request)));
        // The output can be attached only once there is a running process, so what the script
        // prints reaches the log from this call on and not through the request.
        server->output->attach(*server->process);
        return server;
    }

    QTemporaryDir m_folder;
    QString m_log;
    ProcessRunner m_runner;
    LocalWebPreviewNotifications m_notifications;
    LocalWebPreviewService m_service{ToolPaths(), shortLimits(), &m_notifications};
};

// ---- The address in the log

TEST(PreviewLogAddressTest, TakesTheCurrentAttemptsLastAddress)
{
    struct Case {
        const char *name;
        QByteArray log;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"a later 0.0.0.0 address wins, rewritten with its port and path",
         "Local: http://localhost:5173/\nNetwork: http://0.0.0.0:8080/app/index.html?x=1 ready\n",
         u"http://127.0.0.1:8080/app/index.html?x=1"_s},
        {"localhost and 127.0.0.1 stay as printed",
         "first http://127.0.0.1:3000/a then https://localhost:3001/b/\n", u"https://localhost:3001/b/"_s},
        {"only the current attempt counts",
         "pr: 7\nhttp://localhost:4000/old\n\n--- Preview attempt ---\npr: 7\nhttp://localhost:4001/\n",
         u"http://localhost:4001/"_s},
        {"an earlier attempt's address is never taken",
         "http://localhost:4000/\n\n--- Preview attempt ---\nhead: abc\nstarting\n", std::nullopt},
        {"an address that does not parse gives way to the one before",
         "http://localhost:3000/ok\nhttp://localhost:99999/\n", u"http://localhost:3000/ok"_s},
        {"other hosts and addresses without a port are no preview",
         "http://example.com:80/ http://localhost/ http://192.168.1.2:3000/\n", std::nullopt},
        {"a Unicode space ends the path", "at http://localhost:3000/x\u2003(ready)\n"_ba,
         u"http://localhost:3000/x"_s},
        {"a log that is not UTF-8", "http://localhost:3000/\n\xff\xfe\n", std::nullopt},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString log = folder.filePath(u"preview.log"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(log, c.log);
        const std::optional<QUrl> url = LocalWebPreviewService::urlFromLog(log);
        // Stops the test on a mismatch, since the comparison below dereferences the expected value
        // whenever an address was found.
        ASSERT_EQ(url.has_value(), c.expected.has_value()) << (url ? url->toString().toStdString() : "none");
        if (url) {
            EXPECT_EQ(url->toString(), *c.expected);
        }
    }
    // A log that does not exist yields no address and no exception, so a caller may ask before
    // anything has been written.
    EXPECT_FALSE(LocalWebPreviewService::urlFromLog(folder.filePath(u"missing.log"_s)));
}

TEST(PreviewLogAddressTest, LocalURLIsTheLoopbackAddressOfThePort)
{
    EXPECT_EQ(LocalWebPreviewService::localURL(8080).toString(), u"http://127.0.0.1:8080/"_s);
    // One value below and one above the range of ports, 0 to 65535.
    for (const int port : {-1, 70000}) {
        SCOPED_TRACE(port);
        try {
            LocalWebPreviewService::localURL(port);
            // This records a failure without throwing, so the catch below cannot swallow it. An
            // error of another type would leave the test and fail it as well.
            ADD_FAILURE() << "no error";
        } catch (const LocalWebPreviewError &error) {
            EXPECT_EQ(error.kind(), LocalWebPreviewError::Kind::unavailable);
            EXPECT_EQ(error.message(), LocalWebPreviewService::invalidLocalURLSentence);
        }
    }
}

// ---- The log

TEST_F(PreviewProcessTest, LogWritesAreRedactedAndAppendAtTheEnd)
{
    // Neither folder in this path exists yet, so writeLog has to create both.
    const QString log = m_folder.filePath(u"new/folders/task-1.log"_s);
    LocalWebPreviewService::writeLog(u"header token ghp_abcdef123456\n"_s, log);
    EXPECT_EQ(readAll(log), "header token [REDACTED]\n");
    // The text already in the file must survive, and the second token must be redacted too:
    // writing and appending each need the redaction.
    LocalWebPreviewService::appendLog(u"\n--- Preview attempt ---\nagain gho_secret987\n"_s, log);
    EXPECT_EQ(readAll(log), "header token [REDACTED]\n\n--- Preview attempt ---\nagain [REDACTED]\n");

    // Without a file, appending creates it.
    const QString fresh = m_folder.filePath(u"other/pr-2.log"_s);
    LocalWebPreviewService::appendLog(u"first\n"_s, fresh);
    EXPECT_EQ(readAll(fresh), "first\n");
}

TEST_F(PreviewProcessTest, LogWriteFailuresAreThrown)
{
    writeFile(m_folder.filePath(u"plain-file"_s), "x");
    // A regular file stands where the parent folder should be, so the folder cannot be made and
    // the open fails. Unlike a permission error, this holds for the root user too.
    const QString underAFile = m_folder.filePath(u"plain-file/pr-1.log"_s);
    EXPECT_THROW(LocalWebPreviewService::writeLog(u"x"_s, underAFile), FileSystemError);
    EXPECT_THROW(LocalWebPreviewService::appendLog(u"x"_s, underAFile), FileSystemError);
    // A folder where the log should be.
    QDir().mkpath(m_folder.filePath(u"folder.log"_s));
    EXPECT_THROW(LocalWebPreviewService::appendLog(u"x"_s, m_folder.filePath(u"folder.log"_s)), FileSystemError);
}

// ---- The readiness probe

TEST_F(PreviewProcessTest, AnyAnswerBelow500IsReadyAndOthersAreProbedAgain)
{
    struct Case {
        const char *name;
        QList<int> statuses; // the answers in order; the last repeats
        bool ready;
        // An exact count when the case becomes ready, since probing has to stop at the first good
        // answer; a lower bound when it does not, since the number of tries before the deadline
        // depends on timing.
        int requestsAtLeast;
    };
    const Case cases[] = {
        {"200", {200}, true, 1},
        {"404 on the root", {404}, true, 1},
        {"a redirect is an answer, not followed", {302}, true, 1},
        {"500 twice, then 200", {500, 500, 200}, true, 3},
        {"500 until the deadline", {500}, false, 3},
    };
    LocalWebPreviewServiceLimits limits = shortLimits();
    // With 20 ms between probes, 300 ms leaves room for well over the three requests that the last
    // case demands.
    limits.readinessDeadline = std::chrono::milliseconds(300);
    LocalWebPreviewService service(ToolPaths(), limits, &m_notifications);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeService site;
        ASSERT_TRUE(site.isListening());
        int answered = 0;
        site.setHandler([&](const testing::RecordedRequest &) {
            // The index stops at the last entry. For {500, 500, 200} the requests get entries 0,
            // 1, 2 and then 2 again for as long as they come.
            const int status = c.statuses[std::min<int>(answered++, int(c.statuses.size()) - 1)];
            FakeReply reply = FakeReply::text(status, "page");
            // The target lies in an address range reserved for documentation, so a probe that
            // followed the redirect would find no server there. The case passes only if the 302
            // itself counts as the answer.
            if (status == 302)
                reply.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://192.0.2.1:9/elsewhere")));
            return reply;
        });
        const QUrl known = site.url(u"/"_s);
        if (c.ready) {
            // The log holds no address at this point, so the known one is what gets probed.
            // Passing no process means there is no exit to watch for.
            EXPECT_EQ(await(service.waitUntilReady(known, nullptr, m_log)), known);
        } else {
            const auto error = testing::failureOf<LocalWebPreviewError>(service.waitUntilReady(known, nullptr, m_log));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::serverDidNotBecomeReady);
        }
        if (c.ready) {
            EXPECT_EQ(site.requestCount(), c.requestsAtLeast);
        } else {
            EXPECT_GE(site.requestCount(), c.requestsAtLeast);
        }
        for (const auto &request : site.requests())
            EXPECT_EQ(request.path, "/");
    }
}

// The server prints its address late, after an earlier attempt printed
// another and after a first address of its own.
TEST_F(PreviewProcessTest, ProbesTheCurrentAttemptsLastAddressAsTheLogGrows)
{
    FakeService earlierAttempt;
    FakeService firstAddress;
    FakeService site;
    // A 404 is below 500 and so counts as ready, which also shows that the path from the log is
    // requested and not the root.
    site.route("GET", "/app/", FakeReply::text(404, "not here"));
    writeFile(m_log, u"Corvane Web Preview\nhttp://localhost:%1/\n\n--- Preview attempt ---\nCorvane Web Preview\n"_s
                         .arg(earlierAttempt.port())
                         .toUtf8());
    // The timer fires only while the await below runs the event loop, so the wait starts with no
    // address in the current attempt and has to read the log again. Both addresses go in with one
    // appendLog call; added one by one, a probe could reach the first, and its count of zero below
    // would fail.
    QTimer::singleShot(150, [&] {
        LocalWebPreviewService::appendLog(
            u"  Local:   http://localhost:%1/\n  Network: http://0.0.0.0:%2/app/\n"_s.arg(firstAddress.port())
                .arg(site.port()),
            m_log);
    });

    const QUrl answered = await(m_service.waitUntilReady(std::nullopt, nullptr, m_log));
    EXPECT_EQ(answered.toString(), u"http://127.0.0.1:%1/app/"_s.arg(site.port()));
    EXPECT_EQ(site.requestCount(), 1);
    EXPECT_EQ(site.lastRequest().path, "/app/");
    EXPECT_EQ(earlierAttempt.requestCount(), 0);
    EXPECT_EQ(firstAddress.requestCount(), 0);
}

TEST_F(PreviewProcessTest, TheProbeBypassesTheApplicationsProxy)
{
    FakeService proxy;
    FakeService site;
    site.route("GET", "/", FakeReply::text(200, "ok"));
    // The application proxy is state of the whole process, so it is kept here and put back as soon
    // as the probe is done; otherwise later tests would send their requests to a listener that no
    // longer exists.
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port()));
    const QUrl known = site.url(u"/"_s);
    const QUrl answered = await(m_service.waitUntilReady(known, nullptr, m_log));
    QNetworkProxy::setApplicationProxy(before);
    EXPECT_EQ(answered, known);
    EXPECT_EQ(site.requestCount(), 1);
    // Had the request gone by the application's proxy, it would have been counted here and not at
    // the site.
    EXPECT_EQ(proxy.requestCount(), 0);
}

// A sandboxed server's port is inside; the probe goes through the relay's
// host port and that is the address handed back.
TEST_F(PreviewProcessTest, TellsTheRelayThePortAndProbesItsHostPort)
{
    FakeService inside;
    inside.route("GET", "/inside/", FakeReply::text(200, "hello"));
    auto server = std::make_shared<LocalWebPreviewServerProcess>();
    server->relay = std::make_unique<LocalPreviewRelayChannel>();
    server->output = std::make_unique<RedactedPreviewOutput>(m_log);
    // The descriptor numbers are passed as command line arguments, so the ends must be fetched
    // before the request is built.
    const LocalPreviewRelayEnds ends = server->relay->ends();
    // What follows "--" is the command for the relay to run. The shell prints the inside port and
    // then becomes sleep, so the process stays alive while it is probed. The environment is empty,
    // hence the full path to sleep.
    ProcessRequest request{
        .program = relayProgram,
        .arguments = {u"--listen-fd"_s, QString::number(ends.listeningDescriptor), u"--port-fd"_s,
                      QString::number(ends.portDescriptor), u"--"_s, u"/bin/sh"_s, u"-c"_s,
                      u"echo \"ready on http://localhost:%1/inside/\"; exec /bin/sleep 30"_s.arg(inside.port())},
        .environment = ProcessEnvironment(),
        .mergeOutput = true,
    };
    server->process = await(server->relay->start(m_runner, std::move(request)));
    server->output->attach(*server->process);

    const QUrl answered = await(m_service.waitUntilReady(std::nullopt, server, m_log));
    // The port is the relay's while the path is the one printed in the log. The single request
    // counted at the inner listener shows that the relay passed the probe on.
    EXPECT_EQ(answered.toString(), u"http://127.0.0.1:%1/inside/"_s.arg(server->relay->hostPort()));
    EXPECT_EQ(inside.requestCount(), 1);
    EXPECT_EQ(inside.lastRequest().path, "/inside/");
    await(m_service.stopProcess(*server->process));
}

TEST_F(PreviewProcessTest, AProcessThatExitsFailsTheProbeWithItsStatusAndLastLines)
{
    QString expectedTwenty;
    for (int line = 10; line <= 20; ++line)
        expectedTwenty += u"line %1\n"_s.arg(line);
    expectedTwenty += u"token [REDACTED]"_s;
    struct Case {
        const char *name;
        QByteArray logBefore;
        QString script;
        QString expected;
    };
    // An exit with status 0 is a failure as well, since no address was answering yet. In that case
    // the blank lines and the carriage return are dropped from the quoted output. If the log
    // cannot be decoded, the message ends after the status and quotes nothing, even though the
    // script printed a word.
    const Case cases[] = {
        {"status 1 after twenty lines", "Corvane Web Preview\n",
         u"i=1; while [ $i -le 20 ]; do echo \"line $i\"; i=$((i+1)); done; echo 'token ghp_abcdef123456'; exit 1"_s,
         u"The Web Preview process exited before becoming ready (status 1). Output: "_s + expectedTwenty},
        {"status 0 before answering", "Corvane Web Preview\n\n", u"echo 'starting\r\n'; exit 0"_s,
         u"The Web Preview process exited before becoming ready (status 0). Output: Corvane Web Preview\nstarting"_s},
        {"a log that is not UTF-8", "\xff\xfe\n", u"echo gone; exit 3"_s,
         u"The Web Preview process exited before becoming ready (status 3)."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(m_log, c.logBefore);
        const auto server = startScript(c.script);
        const auto error =
            testing::failureOf<LocalWebPreviewError>(m_service.waitUntilReady(std::nullopt, server, m_log));
        ASSERT_TRUE(error);
        // This kind tells an exited process apart from one that ran but did not answer by the
        // deadline, which gives serverDidNotBecomeReady.
        EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::unavailable);
        EXPECT_EQ(error->message(), c.expected);
    }
}

TEST_F(PreviewProcessTest, NoFailureWhileTheProcessRunsOrWithoutOne)
{
    const auto server = startScript(u"exec sleep 30"_s);
    EXPECT_NO_THROW(LocalWebPreviewService::failIfProcessExited(server->process.get(), m_log));
    EXPECT_NO_THROW(LocalWebPreviewService::failIfProcessExited(nullptr, m_log));
    await(m_service.stopProcess(*server->process));
    // The same call that passed above throws once the process has been stopped, so an exit caused
    // by a stop counts like any other.
    EXPECT_THROW(LocalWebPreviewService::failIfProcessExited(server->process.get(), m_log), LocalWebPreviewError);
}

// ---- Stopping a process with its group

// A grandchild that writes its id to $1 and ignores SIGTERM; the leader
// either ignores SIGTERM too or ends on it.
const QString grandchild = uR"(sh -c 'trap "" TERM; echo $$ > "$1.tmp"; mv "$1.tmp" "$1"; exec sleep 30' sh "$1" &)"_s;

TEST_F(PreviewProcessTest, AStoppedProcessEndsWithItsWholeGroup)
{
    struct Case {
        const char *name;
        QString script;
    };
    // The grandchild keeps ignoring SIGTERM after its exec, because an ignored signal stays
    // ignored across it; ending it takes SIGKILL. In the second case the leader does end on
    // SIGTERM, so stopping must not be considered done when the leader alone is gone.
    const Case cases[] = {
        {"a script ignoring SIGTERM", u"trap '' TERM\n"_s + grandchild + u"\nwait\n"_s},
        {"a script that ends, leaving a grandchild ignoring SIGTERM", grandchild + u"\nwait\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString pidFile = m_folder.filePath(u"grandchild.pid"_s);
        // The file left by the case before would satisfy the wait below at once and give the id of
        // a process that has already ended.
        QFile::remove(pidFile);
        const auto server = startScript(c.script, {pidFile});
        // The grandchild writes its id to a temporary name and renames it into place, so once this
        // path exists its content is complete. Its trap is set before that, so it already ignores
        // SIGTERM.
        ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(pidFile); }));
        const qint64 leader = server->process->processId();
        const qint64 descendant = readAll(pidFile).trimmed().toLongLong();
        ASSERT_GT(descendant, 0);
        // The group is the child's own from before its exec, and the
        // grandchild is in it.
        EXPECT_EQ(processGroupOf(leader), leader);
        EXPECT_EQ(processGroupOf(descendant), leader);

        await(m_service.stopProcess(*server->process));
        EXPECT_FALSE(server->process->isRunning());
        // The grandchild is not a child of this process and cannot be waited for, so /proc is
        // polled, and a zombie counts as ended.
        EXPECT_TRUE(processEventsUntil([&] { return processEnded(descendant); })) << "the grandchild lives on";
    }
}

TEST_F(PreviewProcessTest, StoppingAnEndedProcessReturnsAtOnce)
{
    const auto server = startScript(u"exit 4"_s);
    await(server->process->waitForExit());
    await(m_service.stopProcess(*server->process));
    // The status is still the script's own 4, so stopping did not replace the recorded result.
    EXPECT_EQ(server->process->exitResult()->status, 4);
}

// ---- Identities

TEST_F(PreviewProcessTest, IdentityOfALiveProcessIsStableAndGoneProcessesHaveNone)
{
    // Zero and negative ids name process groups in calls such as kill, not single processes, so
    // they must not yield an identity.
    for (const qint64 id : {0, -1, -42}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(LocalWebPreviewService::processIdentity(id));
    }
    const auto first = startScript(u"exec sleep 30"_s);
    QThread::msleep(40); // more than a clock tick apart
    const auto second = startScript(u"exec sleep 30"_s);
    const auto identity = LocalWebPreviewService::processIdentity(first->process->processId());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->processIdentifier, first->process->processId());
    EXPECT_EQ(identity->userIdentifier, ::getuid());
    EXPECT_GT(identity->startTimeSeconds, 0);
    EXPECT_EQ(identity->startTimeMicroseconds, 0);
    // Reading the same live process twice must give equal identities, or a stored one could not be
    // used to recognise it later.
    EXPECT_EQ(LocalWebPreviewService::processIdentity(first->process->processId()), identity);
    const auto later = LocalWebPreviewService::processIdentity(second->process->processId());
    ASSERT_TRUE(later);
    // The two starts are only about 40 ms apart and still have to differ here, so this field must
    // be finer than whole seconds whatever its name says. The microseconds field stays 0.
    EXPECT_GT(later->startTimeSeconds, identity->startTimeSeconds);

    const qint64 ended = first->process->processId();
    await(m_service.stopProcess(*first->process));
    EXPECT_FALSE(LocalWebPreviewService::processIdentity(ended));
    await(m_service.stopProcess(*second->process));
}

// ---- Finishing a run and its exit

TEST_F(PreviewProcessTest, FinishingARunFreesTheServiceOnlyForThatRun)
{
    const QUuid run = QUuid::createUuid();
    // Puts the service in the state of an active run without launching anything, so finishRun can
    // be tested by itself.
    LocalWebPreviewServiceTesting::claim(m_service, run, u"task-1"_s, m_folder.filePath(u"root"_s));
    LocalWebPreviewServiceTesting::setActiveCheckout(m_service, m_folder.filePath(u"root/checkout"_s));
    EXPECT_TRUE(m_service.isCurrentRun(run));
    EXPECT_FALSE(m_service.isCurrentRun(QUuid::createUuid()));

    // An unknown run id reports false and leaves the active run in place, so a late finish from an
    // older run cannot free a newer one.
    const auto other = m_service.finishRun(QUuid::createUuid());
    EXPECT_FALSE(other.finished);
    EXPECT_TRUE(m_service.isActiveRun(run));

    const auto finished = m_service.finishRun(run);
    EXPECT_TRUE(finished.finished);
    // The task id is handed back in the result because the service itself no longer has it
    // afterwards.
    EXPECT_EQ(finished.taskID, u"task-1"_s);
    EXPECT_FALSE(m_service.hasActiveRun());
    EXPECT_FALSE(m_service.activeTaskID());
    // A second finish of the same run reports false, which lets a caller know whether it was the
    // one that ended the run.
    EXPECT_FALSE(m_service.finishRun(run).finished);
}

TEST_F(PreviewProcessTest, TheExitNotificationIsQueued)
{
    QSignalSpy spy(&m_notifications, &LocalWebPreviewNotifications::localWebPreviewDidExit);
    m_service.postExitNotification(u"task-9"_s);
    // No event loop has run since the post, so a count of 0 shows that the signal is not emitted
    // from inside the call.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(spy.wait(2000));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toMap().value(u"taskID"_s).toString(), u"task-9"_s);
}

// The server ends by itself, leaving a grandchild that ignores SIGTERM: the
// exit handling ends the group, frees and announces the run, and removes the
// worktree, the root and its lock.
TEST_F(PreviewProcessTest, AServerEndingByItselfEndsItsRunAndCleansUp)
{
    testing::GitRepository repository;
    repository.commitFile(u"index.html"_s, "<p>hi</p>", u"first"_s);
    const QString root = m_folder.filePath(u"Previews/Web/owner-repo/task-1"_s);
    const QString checkout = root + u"/checkout"_s;
    QDir().mkpath(root);
    // Git records the worktree in the repository too, so deleting the folder is not enough; the
    // list is checked below for a leftover entry.
    repository.git({u"worktree"_s, u"add"_s, u"--detach"_s, checkout, u"HEAD"_s});
    writeFile(root + u"/.web-preview-session.json"_s, "{}");
    writeFile(LocalWebPreviewService::lockFilePath(root), "{}");

    const QUuid run = QUuid::createUuid();
    LocalWebPreviewServiceTesting::claim(m_service, run, u"task-1"_s, root);
    LocalWebPreviewServiceTesting::setActiveCheckout(m_service, checkout);
    // The spy and the claim above both come before the server starts, so neither the active run
    // nor the notification can be missed by a quick exit.
    QSignalSpy spy(&m_notifications, &LocalWebPreviewNotifications::localWebPreviewDidExit);

    const QString pidFile = m_folder.filePath(u"grandchild.pid"_s);
    // The leader waits for the id file before it exits. Without that, the group could be ended
    // before the grandchild had set its trap and written its id.
    const auto server =
        startScript(grandchild + u"\nwhile [ ! -e \"$1\" ]; do sleep 0.01; done\nexit 0\n"_s, {pidFile});
    // The connection belongs to the process, which the server owns, so capturing the shared
    // pointer would keep the server alive through itself. The QPointer turns null if the service
    // is destroyed first.
    const std::weak_ptr<LocalWebPreviewServerProcess> watched = server;
    const QPointer<LocalWebPreviewService> service(&m_service);
    QObject::connect(server->process.get(), &RunningProcess::exited, [watched, service, run] {
        if (const auto ended = watched.lock())
            LocalWebPreviewService::handleProcessTermination(ended, service, run);
    });

    // The checks of the output, the run and the lock below do not wait again, so those steps must
    // be complete by the time this loop sees the root gone. The id file lies outside the root and
    // can still be read afterwards.
    ASSERT_TRUE(processEventsUntil([&] { return !QFileInfo::exists(root); }));
    const qint64 descendant = readAll(pidFile).trimmed().toLongLong();
    ASSERT_GT(descendant, 0);
    EXPECT_TRUE(processEventsUntil([&] { return processEnded(descendant); })) << "the grandchild lives on";
    EXPECT_TRUE(server->output->isFinished());
    EXPECT_FALSE(m_service.hasActiveRun());
    EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(root)));
    EXPECT_FALSE(repository.git({u"worktree"_s, u"list"_s}).contains(checkout.toUtf8()));
    // wait reports only a signal that arrives after it is called, so the count is looked at first;
    // a notification already delivered would otherwise end in a timeout.
    ASSERT_TRUE(spy.count() == 1 || spy.wait(2000));
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toMap().value(u"taskID"_s).toString(), u"task-1"_s);
}

// A run a stop already ended, or a service that is gone: the exit handling
// only finishes the output.
TEST_F(PreviewProcessTest, TheExitOfARunNoLongerActiveTouchesNothing)
{
    struct Case {
        const char *name;
        bool serviceGone;
    };
    const Case cases[] = {{"a stop ended the run", false}, {"the service is gone", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString root = m_folder.filePath(u"Previews/Web/owner-repo/pr-3"_s);
        writeFile(root + u"/index.html"_s, "x");
        writeFile(LocalWebPreviewService::lockFilePath(root), "{}");
        const QUuid run = QUuid::createUuid();
        LocalWebPreviewServiceTesting::claim(m_service, run, u"task-3"_s, root);
        // From here on the service no longer holds the run, so its id reaches the exit handling as
        // a stale one.
        LocalWebPreviewServiceTesting::freeAsAStopWould(m_service);
        QSignalSpy spy(&m_notifications, &LocalWebPreviewNotifications::localWebPreviewDidExit);

        // Still running, so that a signal to its group would show.
        const auto server = startScript(u"exec sleep 30"_s);
        // A null pointer stands in for a destroyed service; m_service itself stays alive and is
        // still used to stop the process below.
        const QPointer<LocalWebPreviewService> service = c.serviceGone ? nullptr : &m_service;
        await(LocalWebPreviewService::handleProcessTermination(server, service, run));

        EXPECT_TRUE(server->output->isFinished());
        // Lets a pending exit be noticed; without it, isRunning could still say true for a process
        // that had just been signalled.
        QCoreApplication::processEvents();
        EXPECT_TRUE(server->process->isRunning());
        EXPECT_TRUE(QFileInfo::exists(root));
        EXPECT_TRUE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(root)));
        // A wait that times out is the expected result: no notification may come for a run that
        // was already ended.
        EXPECT_FALSE(spy.wait(100));
        await(m_service.stopProcess(*server->process));
    }
}

} // namespace
} // namespace corvane
