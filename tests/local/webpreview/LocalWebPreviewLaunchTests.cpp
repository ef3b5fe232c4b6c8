#include "local/webpreview/LocalWebPreviewService.h"

#include "LocalWebPreviewServiceTesting.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/RedactedPreviewOutput.h"
#include "platform/Error.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <unistd.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::TestEnvironment;

const QString relayProgram = QStringLiteral(CORVANE_PREVIEW_RELAY);

using corvane::testing::readFile;
using corvane::testing::writeFile;

bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// True when a file that a process rewrites every 20 ms has stopped changing:
// whatever wrote it is gone.
bool stoppedChanging(const QString &path)
{
    const QByteArray before = readFile(path, "<absent>");
    QThread::msleep(150);
    return readFile(path, "<absent>") == before;
}

// The processes of this machine whose current folder is the folder (or
// below it), as the host sees them.
int processesWorkingIn(const QString &folder)
{
    int count = 0;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        const QString cwd = QFileInfo(u"/proc/"_s + entry + u"/cwd"_s).symLinkTarget();
        if (cwd == folder || cwd.startsWith(folder + u'/'))
            ++count;
    }
    return count;
}

// A package that needs one registry package ("left-pad"), which the
// sandbox's empty offline cache never has: an install of it fails.
const QByteArray packageJSON =
    R"({"name":"web","version":"1.0.0","private":true,"dependencies":{"left-pad":"1.3.0"},)"
    R"("scripts":{"dev":"node server.js"}})";
const QByteArray packageLock =
    R"({"name":"web","version":"1.0.0","lockfileVersion":3,"requires":true,"packages":{"":{"name":"web",)"
    R"("version":"1.0.0","dependencies":{"left-pad":"1.3.0"}},"node_modules/left-pad":{"version":"1.3.0",)"
    R"("resolved":"https://registry.npmjs.org/left-pad/-/left-pad-1.3.0.tgz","license":"WTFPL"}}})";
// Serves on a port of its choosing inside the sandbox and prints its address.
const QByteArray serverScript =
    "require('http').createServer((q, s) => s.end('served ' + require('left-pad')('x', 3)))"
    ".listen(0, '127.0.0.1', function () { console.log('ready at http://localhost:' + this.address().port + '/'); });\n";
const QByteArray leftPadModule = "module.exports = (text, width) => String(text).padStart(width, '.');\n";

QString installFailure(const QString &command, int status)
{
    return u"Web Preview needs matching local dependencies or packages available in the offline cache. "
           u"Dependency setup "_s
        + command + u" exited with status "_s + QString::number(status) + u". See the preview log for details."_s;
}

// One preview root with its checkout below the (test's) home folder, its
// log beside the logs of the app, and a service claimed for it as a start
// claims it before it hands over to the dependency setup.
class PreviewLaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo(u"/usr/bin/bwrap"_s).isExecutable())
            GTEST_SKIP() << "bubblewrap is not installed";
        if (!LocalWebPreviewNode::findExecutable(u"node"_s, qEnvironmentVariable("PATH"))
            || !LocalWebPreviewNode::findExecutable(u"npm"_s, qEnvironmentVariable("PATH")))
            GTEST_SKIP() << "node and npm are not installed";
        const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_root = TestEnvironment::homePath() + u"/.local/share/Corvane/Previews/Web/owner-web-"_s + key + u"/pr-7"_s;
        m_checkout = m_root + u"/checkout"_s;
        m_log = TestEnvironment::homePath() + u"/.local/share/Corvane/PreviewLogs/Web/owner-web-"_s + key
            + u"/pr-7.log"_s;
        QDir().mkpath(m_checkout);
        writeFile(m_log, logStart);
        m_request.repositoryID = u"R_1"_s;
        m_request.repositoryFullName = u"owner/web"_s;
        m_request.taskID = u"task-7"_s;
        m_request.pullRequestNumber = 7;
        m_request.headSha = u"0123abcd"_s;
        makeService();
    }

    void TearDown() override
    {
        if (m_server && m_server->process && m_service)
            testing::await(m_service->stopProcess(*m_server->process));
    }

    void makeService(LocalWebPreviewServiceLimits limits = {})
    {
        limits.stopPolls = 10;
        limits.stopPollInterval = std::chrono::milliseconds(20);
        limits.readinessDeadline = std::chrono::seconds(20);
        limits.probeInterval = std::chrono::milliseconds(50);
        ToolPaths tools;
        tools.previewRelay = relayProgram;
        m_service = std::make_unique<LocalWebPreviewService>(tools, limits, &m_notifications);
        LocalWebPreviewServiceTesting::claim(*m_service, m_runID, m_request.taskID, m_root);
    }

    LocalWebPreviewTarget webTarget() const
    {
        return {.root = m_checkout + u"/web"_s, .scriptName = u"dev"_s, .packageManager = u"npm"_s, .isStatic = false};
    }

    // The package of the change, in the checkout's "web" folder.
    void writePackage(const QByteArray &manifest = packageJSON, const std::optional<QByteArray> &lock = packageLock,
                      const QByteArray &script = serverScript)
    {
        writeFile(m_checkout + u"/web/package.json"_s, manifest);
        if (lock)
            writeFile(m_checkout + u"/web/package-lock.json"_s, *lock);
        writeFile(m_checkout + u"/web/server.js"_s, script);
    }

    // Dependencies set up by an earlier start: no install or copy is needed.
    void installCurrentDependencies()
    {
        writeFile(m_checkout + u"/web/node_modules/left-pad/index.js"_s, leftPadModule);
        LocalWebPreviewNode::recordDependencyState(m_checkout + u"/web"_s, m_checkout);
        ASSERT_TRUE(LocalWebPreviewNode::dependenciesAreCurrent(m_checkout + u"/web"_s, m_checkout));
    }

    QCoro::Task<std::shared_ptr<LocalWebPreviewServerProcess>> launch(const LocalWebPreviewTarget &target)
    {
        return m_service->setUpDependenciesAndLaunch(m_runID, m_request, m_root, m_checkout, target, m_log,
                                                     [this](LocalWebPreviewPhase phase) {
                                                         m_phases.append(phase);
                                                         if (m_onPhase)
                                                             m_onPhase(phase);
                                                     });
    }

    // What the launch appended to the log.
    QString logAfterStart() const { return QString::fromUtf8(readFile(m_log, "<absent>").mid(logStart.size())); }

    QStringList privateHomes() const
    {
        return QDir(m_checkout).entryList({u".corvane-preview-home-*"_s}, QDir::Dirs | QDir::Hidden);
    }

    static inline const QByteArray logStart = "Corvane Web Preview\nrepository: owner/web\npr: 7\nhead: 0123abcd\n"
                                              "target: web\n";

    QUuid m_runID = QUuid::createUuid();
    QString m_root;
    QString m_checkout;
    QString m_log;
    LocalWebPreviewRequest m_request;
    LocalWebPreviewNotifications m_notifications;
    std::unique_ptr<LocalWebPreviewService> m_service;
    QList<LocalWebPreviewPhase> m_phases;
    std::function<void(LocalWebPreviewPhase)> m_onPhase;
    std::shared_ptr<LocalWebPreviewServerProcess> m_server;
};

TEST_F(PreviewLaunchTest, TargetWithoutScriptOrPackageManagerFailsBeforeAnythingIsMade)
{
    writePackage();
    struct Case {
        const char *label;
        std::optional<QString> scriptName;
        std::optional<QString> packageManager;
    };
    const Case cases[] = {
        {"script without package manager", u"dev"_s, std::nullopt},
        {"package manager without script", std::nullopt, u"npm"_s},
        {"neither", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LocalWebPreviewTarget target = webTarget();
        target.scriptName = c.scriptName;
        target.packageManager = c.packageManager;
        const auto error = testing::failureOf<LocalWebPreviewError>(launch(target));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::noRunnableProject);
        EXPECT_EQ(error->message(), LocalWebPreviewService::unsupportedScriptSentence);
    }
    EXPECT_TRUE(m_phases.isEmpty());
    EXPECT_TRUE(privateHomes().isEmpty());
    EXPECT_EQ(logAfterStart(), QString());
}

// The install runs in the sandbox, offline, with an empty package cache: a
// package that needs anything from the registry cannot be installed.
TEST_F(PreviewLaunchTest, InstallThatFailsNamesItsCommandAndStatusAndLaunchesNothing)
{
    // What the user keeps elsewhere, named by a link the change committed
    // in place of its packages.
    const QString elsewhere = TestEnvironment::temporaryPath() + u"/kept-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    writeFile(elsewhere + u"/precious.txt"_s, "precious");
    struct Case {
        const char *label;
        std::optional<QByteArray> lock;
        QString command;
        bool staleLink; // node_modules is a link to `elsewhere`
    };
    const Case cases[] = {
        {"with a lock file", packageLock, u"npm ci"_s, false},
        {"without a lock file", std::nullopt, u"npm install"_s, false},
        {"stale packages are a link", packageLock, u"npm ci"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_checkout).removeRecursively();
        writeFile(m_log, logStart);
        writePackage(packageJSON, c.lock);
        if (c.staleLink)
            ASSERT_TRUE(QFile::link(elsewhere, m_checkout + u"/web/node_modules"_s));
        else
            writeFile(m_checkout + u"/web/node_modules/stale/index.js"_s, "stale");

        const auto error = testing::failureOf<LocalWebPreviewError>(launch(webTarget()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::unavailable);
        EXPECT_EQ(error->message(), installFailure(c.command, 1));

        const QString log = logAfterStart();
        EXPECT_TRUE(log.contains(u"ENOTCACHED"_s)) << log.toStdString();
        EXPECT_FALSE(log.contains(u"--- Local Web Preview launch ---"_s));
        EXPECT_FALSE(QFileInfo::exists(m_checkout + u"/web/node_modules/stale"_s));
        EXPECT_FALSE(QFileInfo(m_checkout + u"/web/node_modules"_s).isSymLink());
        EXPECT_EQ(readFile(elsewhere + u"/precious.txt"_s, "<absent>"), "precious");
        EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewNode::dependencyStatePath(m_checkout)));
        EXPECT_TRUE(m_phases.isEmpty());
        EXPECT_FALSE(LocalWebPreviewServiceTesting::activeProcess(*m_service));
        // Undoing the attempt is the start's: the run is still its own.
        EXPECT_EQ(LocalWebPreviewServiceTesting::activeRunID(*m_service), m_runID);
    }
}

TEST_F(PreviewLaunchTest, InstallPastItsLimitIsStoppedWithEverythingItStarted)
{
    LocalWebPreviewServiceLimits limits;
    limits.installTimeout = std::chrono::milliseconds(2500);
    makeService(limits);
    // The root package's preinstall script ignores SIGTERM and leaves a
    // grandchild behind that does too; both keep a file fresh.
    const QByteArray manifest =
        R"({"name":"web","version":"1.0.0","private":true,"scripts":{"preinstall":"node hang.js","dev":"node server.js"}})";
    writePackage(manifest, std::nullopt);
    writeFile(m_checkout + u"/web/hang.js"_s,
              "process.on('SIGTERM', () => {});\n"
              "require('child_process').spawn('sh', ['-c', 'trap \"\" TERM; while :; do date +%s%N > grandchild.tick; "
              "sleep 0.02; done'], {stdio: 'ignore'});\n"
              "console.log('installing forever');\n"
              "setInterval(() => require('fs').writeFileSync('child.tick', String(Date.now())), 20);\n");

    const auto error = testing::failureOf<LocalWebPreviewError>(launch(webTarget()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::commandTimedOut);
    EXPECT_EQ(error->command(), u"npm install"_s);
    EXPECT_EQ(error->errorDescription(), u"The Web Preview setup command npm install timed out."_s);

    ASSERT_TRUE(QFileInfo::exists(m_checkout + u"/web/child.tick"_s));
    ASSERT_TRUE(QFileInfo::exists(m_checkout + u"/web/grandchild.tick"_s));
    EXPECT_TRUE(stoppedChanging(m_checkout + u"/web/child.tick"_s));
    EXPECT_TRUE(stoppedChanging(m_checkout + u"/web/grandchild.tick"_s));
    // Streamed into the log while it ran.
    EXPECT_TRUE(logAfterStart().contains(u"installing forever\n"_s)) << logAfterStart().toStdString();
    EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewNode::dependencyStatePath(m_checkout)));
    EXPECT_TRUE(m_phases.isEmpty());
}

TEST_F(PreviewLaunchTest, ScriptThatExitsAtOnceFailsWithItsLastLinesAndEndsTheRun)
{
    writePackage(R"({"name":"web","version":"1.0.0","scripts":{"dev":"node server.js"}})", std::nullopt,
                 "for (let i = 1; i <= 20; i++) console.log('line ' + i);\nprocess.exit(3);\n");
    installCurrentDependencies();
    QSignalSpy exits(&m_notifications, &LocalWebPreviewNotifications::localWebPreviewDidExit);

    m_server = testing::await(launch(webTarget()));
    ASSERT_TRUE(m_server && m_server->process);
    EXPECT_EQ(m_phases, QList<LocalWebPreviewPhase>{LocalWebPreviewPhase::starting});
    // Current dependencies: kept as they are, and the launch block follows
    // the target line directly.
    EXPECT_TRUE(QFileInfo::exists(m_checkout + u"/web/node_modules/left-pad/index.js"_s));
    EXPECT_TRUE(logAfterStart().startsWith(u"\n--- Local Web Preview launch ---\nworking directory: "_s + m_checkout
                                           + u"/web\ncommand: npm run dev\n"_s))
        << logAfterStart().toStdString();

    const auto error =
        testing::failureOf<LocalWebPreviewError>(m_service->waitUntilReady(std::nullopt, m_server, m_log));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::unavailable);
    const QString message = error->message();
    EXPECT_TRUE(message.startsWith(u"The Web Preview process exited before becoming ready (status 3). Output: "_s))
        << message.toStdString();
    QStringList lastTwelve;
    for (int line = 9; line <= 20; ++line)
        lastTwelve << u"line "_s + QString::number(line);
    EXPECT_TRUE(message.endsWith(lastTwelve.join(u'\n'))) << message.toStdString();
    EXPECT_FALSE(message.contains(u"line 8\n"_s));
    EXPECT_TRUE(logAfterStart().contains(u"line 1\n"_s));

    // Its own exit ended the run: the service is free and told so.
    ASSERT_TRUE(processEventsUntil([&] { return !exits.isEmpty(); }));
    EXPECT_EQ(exits.first().first().toMap().value(u"taskID"_s).toString(), m_request.taskID);
    EXPECT_FALSE(m_service->hasActiveRun());
}

// The user's own repository already has the packages installed for the
// same manifests: they are copied instead of installed (which would fail
// offline here).
TEST_F(PreviewLaunchTest, MatchingPackagesOfTheSourceRepositoryAreCopiedAndTheServerLaunched)
{
    testing::GitRepository source;
    source.setOrigin(u"https://github.com/Owner/Web.git"_s);
    source.write(u"web/package.json"_s, packageJSON);
    source.write(u"web/package-lock.json"_s, packageLock);
    source.write(u"web/server.js"_s, serverScript);
    source.write(u".gitignore"_s, "node_modules/\n");
    source.commit(u"web project"_s);
    source.write(u"web/node_modules/left-pad/index.js"_s, leftPadModule);
    writePackage();
    // A folder inside the repository: its top level is where the packages are looked for.
    m_request.dependencySourceRepository = source.filePath(u"web"_s);

    m_server = testing::await(launch(webTarget()));
    ASSERT_TRUE(m_server && m_server->process && m_server->relay);
    EXPECT_TRUE(m_server->process->isRunning());
    EXPECT_EQ(m_phases, QList<LocalWebPreviewPhase>{LocalWebPreviewPhase::starting});
    EXPECT_EQ(readFile(m_checkout + u"/web/node_modules/left-pad/index.js"_s, "<absent>"), leftPadModule);
    const auto state = PreviewDependencyState::read(LocalWebPreviewNode::dependencyStatePath(m_checkout));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->packageRoot, u"web"_s);
    EXPECT_TRUE(state->manifests.contains(u"package-lock.json"_s));
    EXPECT_FALSE(logAfterStart().contains(u"ENOTCACHED"_s));
    EXPECT_TRUE(logAfterStart().startsWith(u"\n--- Local Web Preview launch ---\n"_s)) << logAfterStart().toStdString();

    // Recorded for a stop, and in the ownership lock with its identity.
    EXPECT_EQ(LocalWebPreviewServiceTesting::activeProcess(*m_service), m_server);
    const qint64 pid = m_server->process->processId();
    const auto ownership = LocalWebPreviewService::readOwnership(LocalWebPreviewService::lockFilePath(m_root));
    ASSERT_TRUE(ownership);
    EXPECT_EQ(ownership->childProcessIdentifier, pid);
    EXPECT_EQ(ownership->childProcessIdentity, LocalWebPreviewService::processIdentity(pid));
    EXPECT_EQ(ownership->ownerProcessIdentifier, ::getpid());
    EXPECT_EQ(ownership->taskID, m_request.taskID);

    // The copied package serves, through the relay's host port.
    const QUrl url = testing::await(m_service->waitUntilReady(std::nullopt, m_server, m_log));
    EXPECT_EQ(url.port(), m_server->relay->hostPort());
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    ASSERT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), "served ..x");
}

TEST_F(PreviewLaunchTest, ReuseThatDoesNotApplyFallsBackToTheInstall)
{
    testing::GitRepository source;
    source.setOrigin(u"https://github.com/owner/web.git"_s);
    source.write(u"web/package.json"_s, packageJSON);
    source.write(u"web/package-lock.json"_s, packageLock);
    source.write(u"web/server.js"_s, serverScript);
    source.commit(u"web project"_s);
    source.write(u"web/node_modules/left-pad/index.js"_s, leftPadModule);
    testing::GitRepository unrelated;
    unrelated.setOrigin(u"https://github.com/owner/other.git"_s);

    struct Case {
        const char *label;
        std::optional<QString> sourceRepository;
        QString targetFolder;  // relative to the checkout
        QByteArray targetLock; // the change's lock file
    };
    const QByteArray changedLock = QByteArray(packageLock).replace("WTFPL", "MIT");
    const Case cases[] = {
        {"no source repository (managed checkout)", std::nullopt, u"web"_s, packageLock},
        {"source of another GitHub repository", unrelated.path(), u"web"_s, packageLock},
        {"source is not a repository", TestEnvironment::temporaryPath(), u"web"_s, packageLock},
        {"lock file changed by the change", source.path(), u"web"_s, changedLock},
        {"project the change adds", source.path(), u"added/web"_s, packageLock},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(m_checkout).removeRecursively();
        writeFile(m_log, logStart);
        const QString folder = m_checkout + u'/' + c.targetFolder;
        writeFile(folder + u"/package.json"_s, packageJSON);
        writeFile(folder + u"/package-lock.json"_s, c.targetLock);
        m_request.dependencySourceRepository = c.sourceRepository;
        LocalWebPreviewTarget target = webTarget();
        target.root = folder;

        const auto error = testing::failureOf<LocalWebPreviewError>(launch(target));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->message(), installFailure(u"npm ci"_s, 1));
        EXPECT_TRUE(logAfterStart().contains(u"ENOTCACHED"_s)) << logAfterStart().toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder + u"/node_modules/left-pad"_s));
    }
    EXPECT_EQ(readFile(source.filePath(u"web/node_modules/left-pad/index.js"_s), "<absent>"), leftPadModule);
}

// A stop takes the checkout away under a running install, which then fails:
// the start ends as stopped, not with the install's sentence.
TEST_F(PreviewLaunchTest, StopDuringTheInstallEndsAsStoppedNotAsAFailedInstall)
{
    const QByteArray manifest =
        R"({"name":"web","version":"1.0.0","private":true,"scripts":{"preinstall":"node wait.js","dev":"node server.js"}})";
    writePackage(manifest, std::nullopt);
    // Says it runs, then fails once the test lets it.
    writeFile(m_checkout + u"/web/wait.js"_s,
              "const fs = require('fs');\nfs.writeFileSync('installing', '');\n"
              "setInterval(() => { if (fs.existsSync('stop')) process.exit(1); }, 20);\n");
    QTimer stopper;
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (!QFileInfo::exists(m_checkout + u"/web/installing"_s))
            return;
        stopper.stop();
        LocalWebPreviewServiceTesting::freeAsAStopWould(*m_service);
        writeFile(m_checkout + u"/web/stop"_s, "");
    });
    stopper.start(20);

    const auto error = testing::failureOf<CancellationError>(launch(webTarget()));
    EXPECT_TRUE(error);
    EXPECT_TRUE(m_phases.isEmpty());
    EXPECT_FALSE(logAfterStart().contains(u"--- Local Web Preview launch ---"_s));
}

// The host's ids of the processes whose command line is exactly `arguments`.
QList<qint64> processesRunning(const QList<QByteArray> &arguments)
{
    QByteArray wanted;
    for (const QByteArray &argument : arguments)
        wanted += argument + '\0';
    QList<qint64> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (number && readFile(u"/proc/"_s + entry + u"/cmdline"_s, "<absent>") == wanted)
            found.append(id);
    }
    return found;
}

// A real stop while the package manager installs: the install ends with its
// group as the stop does, rather than running on until it fails on the
// removed checkout, and the start ends as stopped.
TEST_F(PreviewLaunchTest, StopDuringTheInstallEndsTheRunningInstall)
{
    // An npm that records its id and then sleeps for a while; its sleep is
    // told apart from any other by its length.
    const QString tools = TestEnvironment::temporaryPath() + u"/npm-"_s + QUuid::createUuid().toString(QUuid::Id128);
    const QByteArray length = "30." + QByteArray::number(QRandomGenerator::global()->bounded(100000, 999999));
    writeFile(tools + u"/npm"_s, "#!/bin/sh\necho $$ > npm.pid\nexec sleep " + length + "\n");
    ASSERT_TRUE(QFile::setPermissions(tools + u"/npm"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const std::optional<QString> node = LocalWebPreviewNode::findExecutable(u"node"_s, qEnvironmentVariable("PATH"));
    ASSERT_TRUE(node);
    ASSERT_TRUE(QFile::link(*node, tools + u"/node"_s));
    const testing::ScopedVariable path("PATH", tools + u':' + qEnvironmentVariable("PATH"));
    writePackage(R"({"name":"web","version":"1.0.0","private":true,"scripts":{"dev":"node server.js"}})",
                 std::nullopt);

    QCoro::Task<std::shared_ptr<LocalWebPreviewServerProcess>> launching = launch(webTarget());
    QList<qint64> installing;
    ASSERT_TRUE(processEventsUntil([&] {
        if (QFileInfo::exists(m_checkout + u"/web/npm.pid"_s))
            installing = processesRunning({"sleep", length});
        return !installing.isEmpty();
    })) << "the install never ran";
    bool stopped = false;
    QCoro::Task<void> stopping = m_service->stopPreview(m_request.taskID).then([&] { stopped = true; });
    ASSERT_TRUE(processEventsUntil([&] { return stopped; }));
    // Gone once the stop returns, not when the install would have ended.
    EXPECT_EQ(processesRunning({"sleep", length}), QList<qint64>{});
    for (const qint64 id : std::as_const(installing))
        EXPECT_FALSE(QFileInfo::exists(u"/proc/"_s + QString::number(id))) << id;

    const auto error = testing::failureOf<CancellationError>(std::move(launching));
    EXPECT_TRUE(error);
    EXPECT_TRUE(m_phases.isEmpty());
    EXPECT_FALSE(m_service->hasActiveRun());
    EXPECT_FALSE(QFileInfo::exists(m_root));
    QDir(tools).removeRecursively();
}

TEST_F(PreviewLaunchTest, StopDuringTheLaunchFailsAsCancelledAndEndsTheServer)
{
    writePackage(R"({"name":"web","version":"1.0.0","scripts":{"dev":"node server.js"}})", std::nullopt,
                 "setInterval(() => require('fs').writeFileSync('server.tick', String(Date.now())), 20);\n");
    installCurrentDependencies();
    // The stop lands once starting is reported, while the server is being
    // launched.
    m_onPhase = [this](LocalWebPreviewPhase) { LocalWebPreviewServiceTesting::freeAsAStopWould(*m_service); };

    const auto error = testing::failureOf<CancellationError>(launch(webTarget()));
    EXPECT_TRUE(error);
    EXPECT_EQ(m_phases, QList<LocalWebPreviewPhase>{LocalWebPreviewPhase::starting});
    EXPECT_FALSE(LocalWebPreviewServiceTesting::activeProcess(*m_service));
    EXPECT_FALSE(m_service->hasActiveRun());
    // No lock was written for the child, and nothing of the server runs.
    EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(m_root)));
    EXPECT_EQ(processesWorkingIn(QFileInfo(m_checkout).canonicalFilePath()), 0);
}

} // namespace
} // namespace corvane
