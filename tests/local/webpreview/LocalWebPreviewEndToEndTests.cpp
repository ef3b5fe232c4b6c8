/*
 * Runs whole web previews, from the controller down to a real node server started through npm in a
 * sandbox, with a fake GitHub to fetch from. The fixture chains controller, recording runner and
 * service, so a call on the controller reaches the real service while phases, requests and opened
 * URLs are kept for the checks. One shared routine starts a preview, compares its session, files,
 * log and processes with each other, then stops it and looks for leftovers. The tests differ in
 * where the checkout comes from. Processes are inspected through /proc, so this works on Linux
 * only.
 */
#include "local/webpreview/LocalWebPreviewController.h"
#include "local/webpreview/LocalWebPreviewService.h"

#include "local/git/LocalPullRequestCheckoutService.h"
#include "local/webpreview/LocalPreviewSandbox.h"
#include "platform/UrlOpener.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpSocket>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::FakeGitHub;
using testing::GitRepository;
using testing::ScopedVariable;

const QString relayProgram = QStringLiteral(CORVANE_PREVIEW_RELAY);
const QString baseRepository = u"corvane/app"_s;

using corvane::testing::readFile;

// Waits by running the event loop on this thread, since the awaited changes arrive as events and
// would never come if the thread merely slept. Returns false once the limit has passed.
bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        // The condition is tested before the deadline, so it gets at least one look even with a
        // limit of zero.
        if (deadline.hasExpired())
            return false;
        // Returns early when nothing is pending; the 20 ms bound keeps a busy queue from holding
        // the loop far past the deadline.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Fetches "/" over a plain socket and returns the body alone. No connection, an answer without a
// complete header and an empty body all give an empty array, which is how the check after a stop
// recognises that nobody serves the port any more.
QByteArray httpGet(const QUrl &url)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(3000))
        return {};
    // HTTP/1.0 with "Connection: close" makes the server close the socket after its answer; that
    // close ends the read loop below without parsing a length.
    socket.write("GET / HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(url.port())
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // Ends when the peer closes, or after 3 seconds without new data.
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

// The live processes of a process group, as /proc shows them; a zombie has
// ended and only waits for its parent (here often init) to collect it.
QList<qint64> processesInGroup(qint64 group)
{
    QList<qint64> members;
    QDirIterator entries(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        bool numeric = false;
        // /proc also holds entries such as "self" and "meminfo"; only names that are numbers are
        // processes.
        const qint64 pid = QFileInfo(entry).fileName().toLongLong(&numeric);
        if (!numeric)
            continue;
        const QByteArray stat = readFile(entry + u"/stat"_s);
        // The process name stands in parentheses and may itself contain spaces or ")", so the
        // fields are counted from the last one. For "812 (node) S 800 812 ..." the rest is "S 800
        // 812 ...": state S, parent 800, group 812.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // After the name: state, parent, group.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields[0] != "Z" && fields[2].toLongLong() == group)
            members.append(pid);
    }
    return members;
}

// Reads the variables a process was started with. /proc separates them with NUL bytes; each is
// split at its first "=", so a value may contain more of them, and the empty piece after the last
// NUL is dropped by the test for a position above 0.
ProcessEnvironment environmentOf(qint64 pid)
{
    ProcessEnvironment environment;
    for (const QByteArray &entry : readFile(u"/proc/"_s + QString::number(pid) + u"/environ"_s).split('\0')) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            environment.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
    }
    return environment;
}

// Forwards to the real service and records the phases it reports.
class RecordingRunner final : public LocalWebPreviewRunner {
public:
    // Keeps only a reference, so the service must outlive the runner.
    explicit RecordingRunner(LocalWebPreviewService &service) : m_service(service) {}

    QCoro::Task<void> recoverStaleSessions() override { return m_service.recoverStaleSessions(); }
    QCoro::Task<LocalWebPreviewSession> start(LocalWebPreviewRequest request, std::optional<QString> gitToken,
                                              PhaseCallback onPhase) override
    {
        // Copied before the request is moved on below. This function is no coroutine itself, so
        // the request is recorded at the call, not when the task is awaited.
        requests.append(request);
        // Records first and forwards second, so a phase is on the list by the time the controller
        // reacts to it. The callback holds this runner, which must therefore live as long as the
        // start.
        PhaseCallback recording = [this, onPhase](LocalWebPreviewPhase phase) {
            phases.append(phase);
            onPhase(phase);
        };
        return m_service.start(std::move(request), std::move(gitToken), std::move(recording));
    }
    QCoro::Task<void> stopPreview(QString taskID) override { return m_service.stopPreview(std::move(taskID)); }
    void stopForAppTermination() override { m_service.stopForAppTermination(); }
    std::optional<QString> logURL(const LocalWebPreviewRequest &request) const override
    {
        return m_service.logURL(request);
    }

    QList<LocalWebPreviewPhase> phases;
    QList<LocalWebPreviewRequest> requests;

private:
    LocalWebPreviewService &m_service;
};

// Reports success without opening a browser, and keeps the URLs in the order they came.
class RecordingOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override
    {
        urls.append(url);
        return true;
    }
    QList<QUrl> urls;
};

// A user's checkout of corvane/app with a dependency-free package whose
// "dev" script serves message.txt; pull request 42 changes the message. The
// fake GitHub serves the repository privately: fetching needs the token.
class WebPreviewEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from SetUp with service, runner and controller still null; TearDown
        // copes, as resetting a null pointer does nothing.
        for (const char *tool : {"/usr/bin/node", "/usr/bin/npm", "/usr/bin/bwrap"})
            if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
                GTEST_SKIP() << tool << " is not installed";
        // Done before the service exists, so that nothing an earlier test left in this folder can
        // affect this one.
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();

        user.setOrigin(FakeGitHub::url(baseRepository));
        user.write(u"package.json"_s,
                   "{\"name\":\"demo\",\"version\":\"1.0.0\",\"private\":true,"
                   "\"scripts\":{\"dev\":\"node server.js\"}}\n");
        // The message is read anew for each request and relative to the server's working folder,
        // so the body tells which checkout is being served. Port 0 lets the system pick a free
        // port, which the script then prints.
        user.write(u"server.js"_s,
                   "const http = require('http');\n"
                   "const fs = require('fs');\n"
                   "const server = http.createServer((request, response) => {\n"
                   "  response.writeHead(200, {'Content-Type': 'text/plain'});\n"
                   "  response.end(fs.readFileSync('message.txt'));\n"
                   "});\n"
                   "server.listen(0, '127.0.0.1',\n"
                   "  () => console.log('http://localhost:' + server.address().port + '/'));\n");
        user.write(u"message.txt"_s, "main\n");
        mainCommit = user.commit(u"main"_s);
        user.git({u"checkout"_s, u"-q"_s, u"-b"_s, u"feature"_s});
        user.write(u"message.txt"_s, "pull request\n");
        headCommit = user.commit(u"change the message"_s);
        // Back on main, the working tree holds "main" again. The patch test needs that line as its
        // context, and the worktree test checks that it is still there afterwards.
        user.git({u"checkout"_s, u"-q"_s, u"main"_s});

        github.addRepository(baseRepository, gitToken);
        github.publish(baseRepository, user.path(), mainCommit, u"refs/heads/main"_s);
        github.publish(baseRepository, user.path(), headCommit, u"refs/heads/feature"_s);
        // The head commit is published under both its branch and the pull request's ref.
        github.publish(baseRepository, user.path(), headCommit, u"refs/pull/42/head"_s);

        QObject::connect(&notifications, &LocalWebPreviewNotifications::localWebPreviewDidExit, &notifications,
                         [this](const QVariantMap &) { ++exits; });
        ToolPaths tools;
        tools.git = github.gitPath();
        tools.previewRelay = relayProgram;
        LocalWebPreviewServiceLimits limits;
        limits.readinessDeadline = std::chrono::seconds(20);
        limits.probeInterval = std::chrono::milliseconds(50);
        limits.stopPollInterval = std::chrono::milliseconds(20);
        // Built from the inside out: the runner refers to the service and the controller to the
        // runner.
        service = std::make_unique<LocalWebPreviewService>(tools, limits, &notifications);
        runner = std::make_unique<RecordingRunner>(*service);
        controller = std::make_unique<LocalWebPreviewController>(*runner, opener, notifications);
        // Lets the controller's recovery finish first, so it cannot overlap with the preview a
        // test starts. A failure here keeps the test body from running.
        ASSERT_TRUE(processEventsUntil([this] { return controller->isRecoveryFinished(); }));
    }

    void TearDown() override
    {
        // The reverse of the order in SetUp, so no object is left referring to one that is already
        // gone.
        controller.reset();
        runner.reset();
        service.reset();
    }

    // Number 0 stands for the local repository itself: branch and head are then empty and there is
    // no head repository. A positive number describes the feature branch and its commit.
    LocalWebPreviewSource source(int pullRequestNumber, std::optional<QString> patch = std::nullopt) const
    {
        return LocalWebPreviewSource{
            .repository = RepositorySummaryDTO{.id = u"repo-1"_s, .name = u"app"_s, .fullName = baseRepository},
            .pullRequestNumber = pullRequestNumber,
            .branch = pullRequestNumber > 0 ? u"feature"_s : QString(),
            .headSha = pullRequestNumber > 0 ? headCommit : QString(),
            .headRepository = pullRequestNumber > 0 ? std::optional<QString>(baseRepository) : std::nullopt,
            .changedPaths = {u"message.txt"_s, u"server.js"_s},
            .patch = std::move(patch),
        };
    }

    // Git prints one "worktree <path>" line for each worktree, the main one included; dropping 9
    // characters leaves the path. With no extra worktree the result is just the user's own folder.
    QStringList worktreesOfUser() const
    {
        QStringList folders;
        const QString list = QString::fromUtf8(user.git({u"worktree"_s, u"list"_s, u"--porcelain"_s}));
        for (const QString &line : list.split(u'\n'))
            if (line.startsWith(u"worktree "_s))
                folders.append(line.mid(9));
        return folders;
    }

    // Previews the source through the controller, checks what the running
    // preview shows and left on disk, stops it and checks that nothing of it
    // is left.
    void previewAndStop(const QString &taskID, const LocalWebPreviewSource &previewed,
                        const std::optional<QString> &dependencySourceRepository, const QByteArray &expectedBody)
    {
        // Markers that must reach no preview process: one in the app's
        // environment, one as the git credential.
        ScopedVariable secret("CORVANE_E2E_SECRET", environmentMarker);
        runner->phases.clear();
        opener.urls.clear();
        exits = 0;

        testing::await(controller->startPreview(TaskDetailDTO{.id = taskID}, previewed, std::nullopt,
                                                dependencySourceRepository, gitToken));

        // A failed ASSERT leaves only this function, skipping the stop below; the preview is then
        // left to TearDown.
        ASSERT_EQ(controller->state().phase, LocalWebPreviewPhase::ready);
        ASSERT_TRUE(controller->state().session);
        // A copy, because stopping resets the controller's state while the URL and paths are still
        // needed afterwards.
        const LocalWebPreviewSession session = *controller->state().session;
        EXPECT_EQ(runner->phases, (QList{LocalWebPreviewPhase::preparing, LocalWebPreviewPhase::starting,
                                         LocalWebPreviewPhase::ready}));
        EXPECT_EQ(opener.urls, QList{session.url});
        EXPECT_EQ(session.url.host(), u"127.0.0.1"_s);
        EXPECT_EQ(httpGet(session.url), expectedBody);
        ASSERT_TRUE(session.processIdentifier);
        const qint32 pid = *session.processIdentifier;

        const LocalWebPreviewRequest &request = runner->requests.last();
        const QString root = LocalWebPreviewService::previewRoot(request);
        const auto record = LocalWebPreviewService::readSession(root);
        ASSERT_TRUE(record);
        EXPECT_EQ(*record, (LocalWebPreviewService::PersistedSession{
                               .taskID = taskID,
                               .repositoryID = u"repo-1"_s,
                               .pullRequestNumber = previewed.pullRequestNumber,
                               .headSha = previewed.headSha,
                               .port = session.port,
                               .processIdentifier = pid,
                               .logPath = session.logURL,
                               .checkoutPath = session.checkoutURL,
                           }));
        const auto ownership = LocalWebPreviewService::readOwnership(LocalWebPreviewService::lockFilePath(root));
        ASSERT_TRUE(ownership);
        EXPECT_EQ(ownership->taskID, taskID);
        EXPECT_EQ(ownership->headSha, previewed.headSha);
        // The service runs inside the test program, so the owner of the lock is this very process.
        EXPECT_EQ(ownership->ownerProcessIdentifier, QCoreApplication::applicationPid());
        EXPECT_EQ(ownership->ownerProcessIdentity,
                  LocalWebPreviewService::processIdentity(QCoreApplication::applicationPid()));
        EXPECT_EQ(ownership->childProcessIdentifier, pid);
        ASSERT_TRUE(ownership->childProcessIdentity);
        // Computed from the live process, so this has to come before the stop.
        EXPECT_EQ(ownership->childProcessIdentity, LocalWebPreviewService::processIdentity(pid));
        EXPECT_EQ(ownership->sandboxVersion, LocalWebPreviewService::currentSandboxVersion);

        const QString log = QString::fromUtf8(readFile(session.logURL));
        EXPECT_TRUE(log.startsWith(LocalWebPreviewService::attemptHeader(request))) << log.toStdString();
        // The target is empty because package.json lies at the top of the checkout.
        EXPECT_TRUE(log.contains(u"\ntarget: \n"_s)) << log.toStdString();
        // The line server.js prints itself, with the port it chose.
        EXPECT_TRUE(log.contains(u"\nhttp://localhost:"_s)) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromUtf8(environmentMarker)));
        EXPECT_FALSE(log.contains(gitToken));

        // Every process of the preview's group: no marker anywhere, and the
        // sandbox itself started with exactly the sandbox's variables.
        const QList<qint64> group = processesInGroup(pid);
        EXPECT_GE(group.size(), 2);
        // Only the names are kept; the values belonging to "/h" and "/t" are dropped.
        const QSet<QString> sandboxVariables = [] {
            const ProcessEnvironment expected = LocalPreviewSandbox::makeSandboxEnvironment(u"/h"_s, u"/t"_s);
            return QSet<QString>(expected.keyBegin(), expected.keyEnd());
        }();
        bool sawServer = false;
        for (const qint64 member : group) {
            const QString proc = u"/proc/"_s + QString::number(member);
            const QByteArray environ = readFile(proc + u"/environ"_s);
            const QByteArray commandLine = readFile(proc + u"/cmdline"_s);
            // An empty environment would let the marker checks below pass without having looked at
            // anything.
            EXPECT_FALSE(environ.isEmpty()) << member;
            for (const QByteArray &marker : {environmentMarker, gitToken.toUtf8()}) {
                EXPECT_FALSE(environ.contains(marker)) << member;
                EXPECT_FALSE(commandLine.contains(marker)) << member;
            }
            const ProcessEnvironment environment = environmentOf(member);
            if (member == pid) {
                EXPECT_EQ(QSet<QString>(environment.keyBegin(), environment.keyEnd()), sandboxVariables);
                EXPECT_TRUE(environment.value(u"HOME"_s).startsWith(session.checkoutURL + u"/.corvane-preview-home-"_s))
                    << environment.value(u"HOME"_s).toStdString();
                EXPECT_TRUE(environment.value(u"PATH"_s).startsWith(u"/usr/bin:"_s))
                    << environment.value(u"PATH"_s).toStdString();
            }
            // Matches on the command line, which can also fit a shell that npm runs the script
            // through; the checks then apply to it as well.
            if (commandLine.contains("server.js") && !commandLine.contains("npm")) {
                sawServer = true;
                // The server sees the sandbox's variables and what npm and
                // the shell add for a script, nothing of the app's.
                for (auto it = environment.begin(); it != environment.end(); ++it) {
                    const QString &name = it.key();
                    EXPECT_TRUE(sandboxVariables.contains(name) || name.startsWith(u"npm_"_s)
                                || name == u"INIT_CWD"_s || name == u"NODE"_s || name == u"COLOR"_s
                                || name == u"EDITOR"_s || name == u"PWD"_s || name == u"SHLVL"_s
                                || name == u"_"_s)
                        << "the server sees " << name.toStdString();
                }
                // The other direction: npm may add variables but must not lose those of the
                // sandbox.
                for (const QString &name : sandboxVariables)
                    EXPECT_TRUE(environment.contains(name)) << "the server lacks " << name.toStdString();
            }
        }
        EXPECT_TRUE(sawServer);

        testing::await(controller->stopPreview(taskID));
        EXPECT_EQ(controller->state().phase, LocalWebPreviewPhase::idle);
        EXPECT_FALSE(QFileInfo::exists(root)) << root.toStdString();
        EXPECT_FALSE(QFileInfo::exists(session.checkoutURL));
        EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(root)));
        // A worktree made for the preview must also be gone from git's own list, not just from the
        // disk.
        EXPECT_EQ(worktreesOfUser(), QStringList{user.path()});
        // Ended processes can take a moment to leave /proc, so this waits instead of looking once.
        EXPECT_TRUE(processEventsUntil([pid] { return processesInGroup(pid).isEmpty(); }))
            << "left running: " << processesInGroup(pid).size();
        EXPECT_TRUE(httpGet(session.url).isEmpty());
        // Delivers events still queued, so that a late exit notification would be counted before
        // the check that a requested stop reports none.
        QCoreApplication::processEvents();
        EXPECT_EQ(exits, 0);
        EXPECT_FALSE(service->hasActiveRun());
        // Of the preview's files, the log is the one that outlives the stop.
        EXPECT_TRUE(QFileInfo::exists(session.logURL));
    }

    // Both markers are random for each test, so a match in a log, environment or command line
    // cannot be a coincidence.
    const QByteArray environmentMarker = "env-marker-" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    const QString gitToken = u"ghs_tokenmarker"_s + QUuid::createUuid().toString(QUuid::Id128);
    FakeGitHub github;
    GitRepository user;
    QString mainCommit;
    QString headCommit;
    LocalWebPreviewNotifications notifications;
    int exits = 0;
    RecordingOpener opener;
    std::unique_ptr<LocalWebPreviewService> service;
    std::unique_ptr<RecordingRunner> runner;
    std::unique_ptr<LocalWebPreviewController> controller;
};

} // namespace

TEST_F(WebPreviewEndToEndTest, LocalRepositoryWithAPatch)
{
    // The patch replaces the single line "main" with "patched", so the expected body shows that it
    // was applied on top of the main commit.
    const QString patch = u"diff --git a/message.txt b/message.txt\n--- a/message.txt\n+++ b/message.txt\n"
                          u"@@ -1 +1 @@\n-main\n+patched\n"_s;
    previewAndStop(u"task-local"_s, source(0, patch), user.path(), "patched\n");
    EXPECT_EQ(runner->requests.last().pullRequestNumber, 0);
}

TEST_F(WebPreviewEndToEndTest, PullRequestThroughTheManagedCheckout)
{
    // Without a local repository to draw on, the pull request has to be fetched from the fake
    // GitHub.
    previewAndStop(u"task-managed"_s, source(42), std::nullopt, "pull request\n");
}

TEST_F(WebPreviewEndToEndTest, PullRequestThroughAWorktreeOfTheLocalRepository)
{
    previewAndStop(u"task-worktree"_s, source(42), user.path(), "pull request\n");
    // The user's own checkout stayed where it was.
    EXPECT_EQ(user.revision(), mainCommit);
    // The pull request's message was served from elsewhere; the user's file still has the text of
    // main.
    EXPECT_EQ(readFile(user.filePath(u"message.txt"_s)), "main\n");
}

} // namespace corvane
