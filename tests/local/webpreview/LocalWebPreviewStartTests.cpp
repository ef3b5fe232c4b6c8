/*
 * Drives the web preview service from a request to a running session or a failure, then checks
 * what is left on disk, in git's worktree list, in the log and among the processes. The fixture
 * commits files to a user repository, publishes them to a fake GitHub, builds a request and
 * gathers phases, session and error into one outcome. Failure tests are tables of rows which one
 * shared routine runs against a freshly emptied data folder. Stops issued while a start waits are
 * kept as pending tasks, and they have to be awaited before the service is destroyed.
 */
#include "local/webpreview/LocalWebPreviewService.h"

#include "local/git/LocalPullRequestCheckoutService.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "platform/Error.h"
#include "support/Await.h"
#include "support/FakeGitHub.h"
#include "support/Files.h"
#include "support/GitRepository.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <QRandomGenerator>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <csignal>

#include <signal.h>
#include <unistd.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::FakeGitHub;
using testing::GitRepository;

// QStringLiteral works on a string literal, so the build has to define the macro as a quoted path.
const QString relayProgram = QStringLiteral(CORVANE_PREVIEW_RELAY);
const QString baseRepository = u"corvane/app"_s;

using corvane::testing::readFile;

// Checks the condition before the deadline, so a condition that already holds returns true even
// with a limit of zero. The deadline is looked at between event passes, so a slow handler can push
// the wait past the limit.
bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The 20 milliseconds cap one pass over pending events. Without WaitForMoreEvents the call
        // comes back as soon as the queue is empty, so the condition is polled continuously.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The body of one GET on 127.0.0.1, or empty when nothing answered.
QByteArray httpGet(const QUrl &url)
{
    // The waitFor calls below block this thread without running its event loop. A preview under
    // test therefore has to answer from another thread or another process, or the read would run
    // into its timeout.
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(3000))
        return {};
    // Only the path of the address is sent, not a query. "Connection: close" asks the server to
    // hang up after its answer, which ends the read loop at once instead of after three idle
    // seconds.
    socket.write("GET " + url.path().toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(url.port())
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // The wait turns false when the peer closes or when three seconds pass without data. The read
    // after the loop collects bytes that arrived together with the close.
    while (socket.waitForReadyRead(3000))
        answer += socket.readAll();
    answer += socket.readAll();
    // The blank line ends the headers: in "HTTP/1.1 200 OK\r\n\r\nhi" it is found at 15, and the
    // body starts at 19. The status is not examined and a chunked body keeps its chunk framing, so
    // callers that expect an exact body need a server that sends it plain.
    const qsizetype body = answer.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : answer.mid(body + 4);
}

// Whether any process's command line holds the text.
bool anyProcessMentions(const QByteArray &marker)
{
    // Entries of /proc with a purely numeric name are processes; the conversion flag filters out
    // the others. The kernel separates arguments with zero bytes, so a marker has to lie within a
    // single argument to be found. This process is not left out of the search, so its own
    // arguments must not hold the marker.
    QDirIterator entries(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        bool numeric = false;
        QFileInfo(entry).fileName().toLongLong(&numeric);
        if (numeric && readFile(entry + u"/cmdline"_s, "<absent>").contains(marker))
            return true;
    }
    return false;
}

// Ends every process whose command line holds the text, with its group.
void killProcessesMentioning(const QByteArray &marker)
{
    QDirIterator entries(u"/proc"_s, QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QString entry = entries.next();
        bool numeric = false;
        const pid_t process = pid_t(QFileInfo(entry).fileName().toLongLong(&numeric));
        // This process is skipped, because a caller started with the marker in its arguments would
        // otherwise end itself.
        if (!numeric || process == ::getpid() || !readFile(entry + u"/cmdline"_s).contains(marker))
            continue;
        const pid_t group = ::getpgid(process);
        // getpgid returns -1 for a process that has just gone, and a negated group of 1 would
        // address every process that may be signalled. This process's own group is left out
        // because the signal would hit the caller too. The single kill afterwards still reaches
        // the process when its group was skipped.
        if (group > 1 && group != ::getpgrp())
            ::kill(-group, SIGKILL);
        ::kill(process, SIGKILL);
    }
}

// Looks at fixed locations rather than at PATH. Bubblewrap counts as well as node and npm, so the
// tests that run project commands are skipped when one of the three is missing.
bool hasNode()
{
    return QFileInfo(u"/usr/bin/node"_s).isExecutable() && QFileInfo(u"/usr/bin/npm"_s).isExecutable()
        && QFileInfo(u"/usr/bin/bwrap"_s).isExecutable();
}

// A tiny server of the folder's message.txt that prints its address once it
// listens; the marker in its command line finds it among the processes.
QByteArray packageJSON(const QByteArray &scripts)
{
    // The scripts are pasted in as they are, so the caller passes finished JSON members with their
    // quotes escaped. For example, "dev":"node server.js" ends up as {"scripts":{"dev":"node
    // server.js"}} beside the fixed fields.
    return "{\"name\":\"demo\",\"version\":\"1.0.0\",\"private\":true,\"scripts\":{" + scripts + "}}\n";
}

// Names the one server a row launches, so that a test finds it among the
// processes.
const QByteArray serverMarker = "preview-start-test-server";

// Port 0 lets the system choose a free port, so the printed address is the one place where the
// port can be learned. message.txt is read on each request relative to the working directory, so
// the answer also shows which folder the server was started in.
const QByteArray serverScript =
    "const http = require('http');\n"
    "const fs = require('fs');\n"
    "const server = http.createServer((request, response) => {\n"
    "  response.writeHead(200, {'Content-Type': 'text/plain'});\n"
    "  response.end(fs.readFileSync('message.txt'));\n"
    "});\n"
    "server.listen(0, '127.0.0.1', () => console.log('http://localhost:' + server.address().port + '/'));\n";

// What one start did.
struct Outcome {
    // Phases in the order they were reported, with repeats kept, so that tests can compare the
    // whole sequence.
    QList<LocalWebPreviewPhase> phases;
    // Once startPreview returns, exactly one of session and error is set.
    std::optional<LocalWebPreviewSession> session;
    std::exception_ptr error;

    // Rethrows the stored exception to recover its type and returns a copy. A success and an
    // exception of another type both give nullopt, so a test that has to tell them apart looks at
    // the error field too.
    std::optional<LocalWebPreviewError> previewError() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const LocalWebPreviewError &e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
    // True for a CancellationError alone; a start that succeeded or failed in another way gives
    // false.
    bool cancelled() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const CancellationError &) {
            return true;
        } catch (...) {
        }
        return false;
    }
    std::string description() const { return error ? describeError(error).toStdString() : "no error"; }
};

// A user's repository of corvane/app served by a fake GitHub, with pull
// request 42 one commit past main, and the service under test with short
// waits. The data folder starts empty.
class WebPreviewStartTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // The support path is the same for each test in the process, so folders, locks and logs
        // from an earlier test would otherwise be found by the next one.
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        // Collects the task ID of each exit notification in order of arrival. Comparing the whole
        // list then catches a missing, a doubled and an unexpected notification alike.
        QObject::connect(&notifications, &LocalWebPreviewNotifications::localWebPreviewDidExit, &notifications,
                         [this](const QVariantMap &info) {
                             exits.append(info.value(LocalWebPreviewNotifications::taskIDKey.toString()).toString());
                         });
        user.setOrigin(FakeGitHub::url(baseRepository));
        github.addRepository(baseRepository);
    }

    void TearDown() override
    {
        // These stops run on the service, so they have to finish before it is reset below. Their
        // errors are dropped here because the test body has already made its checks.
        for (QCoro::Task<void> &task : pending) {
            try {
                testing::await(std::move(task));
            } catch (...) {
            }
        }
        pending.clear();
        service.reset();
    }

    static ToolPaths tools(const QString &git)
    {
        // Only git and the relay are set; the other tool paths keep their default values.
        ToolPaths paths;
        paths.git = git;
        paths.previewRelay = relayProgram;
        return paths;
    }

    LocalWebPreviewService &makeService(LocalWebPreviewServiceLimits limits = shortLimits())
    {
        // The new service is constructed before the assignment destroys the old one, so both exist
        // for a moment. A reference from an earlier call dangles afterwards.
        service = std::make_unique<LocalWebPreviewService>(tools(github.gitPath()), limits, &notifications);
        return *service;
    }

    static LocalWebPreviewServiceLimits shortLimits()
    {
        // The two deadlines leave room for a real npm install and a server launch, while the two
        // polling intervals are small because each wait costs at least one of them. Other limits
        // stay at their defaults.
        LocalWebPreviewServiceLimits limits;
        limits.installTimeout = std::chrono::seconds(30);
        limits.readinessDeadline = std::chrono::seconds(20);
        limits.probeInterval = std::chrono::milliseconds(50);
        limits.stopPollInterval = std::chrono::milliseconds(20);
        return limits;
    }

    // main holds `files`; pull request 42 adds `headFiles` on top.
    void commitProject(const QMap<QString, QByteArray> &files, const QMap<QString, QByteArray> &headFiles = {})
    {
        // Files are written over what the working tree already holds, and nothing is deleted here.
        // A test that commits several projects in a row has to remove the earlier files itself, as
        // expectFailure does.
        for (auto it = files.begin(); it != files.end(); ++it)
            user.write(it.key(), it.value());
        mainCommit = user.commit(u"main"_s);
        github.publish(baseRepository, user.path(), mainCommit, u"refs/heads/main"_s);
        if (headFiles.isEmpty()) {
            // Without extra files the pull request points at main's own commit, so both names
            // stand for the same SHA.
            headCommit = mainCommit;
        } else {
            // The capital B creates the branch or moves an existing one to the current commit, so
            // a second call in the same test starts the branch from the new main. The checkout
            // after the commit puts the user's folder back on main without the head's files.
            user.git({u"checkout"_s, u"-q"_s, u"-B"_s, u"feature"_s});
            for (auto it = headFiles.begin(); it != headFiles.end(); ++it)
                user.write(it.key(), it.value());
            headCommit = user.commit(u"head"_s);
            user.git({u"checkout"_s, u"-q"_s, u"main"_s});
        }
        // The same commit is published under the pull request's ref and under its branch name, so
        // a lookup by either one gives headCommit.
        github.publish(baseRepository, user.path(), headCommit, u"refs/pull/42/head"_s);
        github.publish(baseRepository, user.path(), headCommit, u"refs/heads/feature"_s);
    }

    // A task change previewed from the user's repository, without a pull request.
    LocalWebPreviewRequest taskRequest(const QString &taskID = u"task-1"_s,
                                       std::optional<QString> patch = std::nullopt) const
    {
        // A pull request number of 0 marks a request without one, and the branch and head stay
        // empty to match. The patch, when given, is the task's change on top of the repository.
        return LocalWebPreviewRequest{
            .sourceRepository = std::nullopt,
            .dependencySourceRepository = user.path(),
            .repositoryID = u"repo-1"_s,
            .repositoryFullName = baseRepository,
            .taskID = taskID,
            .pullRequestNumber = 0,
            .branch = QString(),
            .headSha = QString(),
            .headRepository = std::nullopt,
            .changedPaths = {u"index.html"_s, u"package.json"_s},
            .patch = std::move(patch),
        };
    }

    // Pull request 42, through the managed checkout (no local repository) or
    // a worktree of the user's repository.
    LocalWebPreviewRequest pullRequest(bool fromLocalRepository) const
    {
        // The head is taken from headCommit at the time of the call, so commitProject has to run
        // first.
        return LocalWebPreviewRequest{
            .sourceRepository = std::nullopt,
            .dependencySourceRepository = fromLocalRepository ? std::optional<QString>(user.path()) : std::nullopt,
            .repositoryID = u"repo-1"_s,
            .repositoryFullName = baseRepository,
            .taskID = u"task-pr"_s,
            .pullRequestNumber = 42,
            .branch = u"feature"_s,
            .headSha = headCommit,
            .headRepository = baseRepository,
            .changedPaths = {u"index.html"_s, u"package.json"_s},
            .patch = std::nullopt,
        };
    }

    Outcome startPreview(const LocalWebPreviewRequest &request,
                         std::function<void(LocalWebPreviewPhase)> also = {},
                         std::optional<QString> gitToken = std::nullopt)
    {
        Outcome outcome;
        // The callback holds a reference to the local outcome, so it must not be called after this
        // function has returned. The phase is recorded before the extra hook runs, which keeps the
        // list complete even if the hook throws.
        auto onPhase = [&outcome, also](LocalWebPreviewPhase phase) {
            outcome.phases.append(phase);
            if (also)
                also(phase);
        };
        try {
            outcome.session = testing::await(service->start(request, gitToken, onPhase));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // Exit notifications are queued.
        QCoreApplication::processEvents();
        // The second pass delivers events that handlers posted during the first.
        QCoreApplication::processEvents();
        return outcome;
    }

    // Stops the task on the event loop's next turn, while the start waits.
    void stopSoon(const QString &taskID)
    {
        // The delay keeps stopPreview from being entered while start is still on the stack inside
        // its phase callback. The service is the timer's context, so a timer that has not fired
        // dies with it. The task is stored because whoever clears the pending list has to wait for
        // the stop to finish.
        QTimer::singleShot(0, service.get(), [this, taskID] { pending.push_back(service->stopPreview(taskID)); });
    }

    QStringList worktreesOfUser() const
    {
        // In git's porcelain list each worktree begins with a line such as "worktree /home/u/app";
        // cutting the 9 characters of "worktree " leaves the path. The main working tree is listed
        // first, so a repository without extra worktrees gives just its own path.
        QStringList folders;
        const QString list = QString::fromUtf8(user.git({u"worktree"_s, u"list"_s, u"--porcelain"_s}));
        for (const QString &line : list.split(u'\n'))
            if (line.startsWith(u"worktree "_s))
                folders.append(line.mid(9));
        return folders;
    }

    // With "nothing" the attempt must not have produced a log. With "attempt" the preview folder,
    // its lock and its worktree must be gone, while the log stays behind with the error in it.
    enum class Removed { nothing, attempt };
    // One failing start: the repository's files, what to change before it
    // and while it runs, and what it must leave.
    struct FailureCase {
        const char *label;
        QMap<QString, QByteArray> files;
        // Changes the request (and the surroundings) before the start.
        std::function<void(WebPreviewStartTest &, LocalWebPreviewRequest &)> arrange;
        // Runs as phases are reported.
        std::function<void(WebPreviewStartTest &, const LocalWebPreviewRequest &, LocalWebPreviewPhase)> onPhase;
        std::function<void(const Outcome &)> checkError;
        // Has to match the reported phases exactly, so an empty list means the start failed before
        // it reported a phase.
        QList<LocalWebPreviewPhase> phases;
        // The exit notification named the task (a failure after the claim,
        // not after a stop).
        bool notified;
        Removed removed;
        // A text the log holds afterwards; empty: not checked.
        QString logHolds;
    };

    static std::function<void(const Outcome &)> kindIs(LocalWebPreviewError::Kind kind, QString text = {})
    {
        // Captures by value, since the check runs long after this call has returned. An empty text
        // leaves the sentence unchecked. A fatal assertion leaves just this lambda, so the
        // caller's checks of the leftovers still run.
        return [kind, text](const Outcome &outcome) {
            const auto error = outcome.previewError();
            ASSERT_TRUE(error) << outcome.description();
            EXPECT_EQ(error->kind(), kind) << outcome.description();
            if (!text.isEmpty()) {
                EXPECT_EQ(error->errorDescription(), text);
            }
        };
    }
    static void isCancelled(const Outcome &outcome) { EXPECT_TRUE(outcome.cancelled()) << outcome.description(); }

    void expectFailures(const std::vector<FailureCase> &cases)
    {
        int rowNumber = 0;
        for (const FailureCase &row : cases) {
            SCOPED_TRACE(row.label);
            ++rowNumber;
            // A fatal assertion inside ends this row alone. The reset that follows destroys the
            // row's service before the next row deletes the data folder under it.
            expectFailure(row, rowNumber);
            service.reset();
        }
    }

    void expectFailure(const FailureCase &row, int rowNumber)
    {
        QDir(LocalPullRequestCheckoutService::applicationSupportPath()).removeRecursively();
        exits.clear();
        // Each row its own repository state: main with the row's files.
        for (const QString &name : {u"index.html"_s, u"package.json"_s, u"server.js"_s, u"README.md"_s,
                                    u"message.txt"_s})
            QFile::remove(user.filePath(name));
        // The row's own number in row.txt puts the head one commit past main in each row, even
        // when two rows share the same project files.
        commitProject(row.files, {{u"row.txt"_s, QByteArray::number(rowNumber)}});
        // Runs before the row's arrange step, which may replace the service with one that has
        // other limits.
        makeService();
        LocalWebPreviewRequest request = taskRequest(u"row-"_s + QString::number(rowNumber));
        if (row.arrange)
            row.arrange(*this, request);
        // Taken after the arrange step, because that step may swap the whole request and with it
        // the log's name. Even the row with an invalid request has to yield a path here, so that
        // the absence of the log can be checked.
        const std::optional<QString> log = service->logURL(request);
        ASSERT_TRUE(log);

        const auto hook = row.onPhase;
        const Outcome outcome = startPreview(request, [this, hook, request](LocalWebPreviewPhase phase) {
            if (hook)
                hook(*this, request, phase);
        });
        // The stops that a hook scheduled are finished before the leftovers are examined. Unlike
        // in TearDown, an error from a stop is not swallowed and fails the test.
        for (QCoro::Task<void> &task : pending)
            testing::await(std::move(task));
        pending.clear();
        QCoreApplication::processEvents();

        ASSERT_TRUE(outcome.error) << "started";
        row.checkError(outcome);
        EXPECT_EQ(outcome.phases, row.phases);
        EXPECT_FALSE(service->hasActiveRun());
        // Exactly one notification, or none at all. The ID comes from the request rather than the
        // row number, because a row that previews the pull request replaces "row-N" with
        // "task-pr".
        EXPECT_EQ(exits, row.notified ? QStringList{request.taskID} : QStringList());
        if (row.removed == Removed::attempt) {
            // Computed only in this branch, since previewRoot throws for the invalid request,
            // whose row expects no log.
            const QString root = LocalWebPreviewService::previewRoot(request);
            EXPECT_FALSE(QFileInfo::exists(root)) << root.toStdString();
            EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(root)));
            // Deleting the folder alone would not pass: git would go on listing the worktree until
            // its registration is removed as well.
            EXPECT_EQ(worktreesOfUser(), QStringList{user.path()});
            // The log lies outside the preview's folder and has to survive the cleanup. It starts
            // with this attempt's header, holds an error line and ends in a line break, so that a
            // later attempt can be appended to it.
            const QString text = QString::fromUtf8(readFile(*log, "<absent>"));
            EXPECT_TRUE(text.startsWith(LocalWebPreviewService::attemptHeader(request))) << text.toStdString();
            EXPECT_TRUE(text.endsWith(u"\n"_s) && text.contains(u"\nERROR: "_s)) << text.toStdString();
        } else {
            EXPECT_FALSE(QFileInfo::exists(*log)) << "the attempt was logged";
        }
        if (!row.logHolds.isEmpty()) {
            EXPECT_TRUE(QString::fromUtf8(readFile(*log, "<absent>")).contains(row.logHolds)) << readFile(*log, "<absent>").toStdString();
        }
        // A killed process can stay visible in /proc for a moment, so its disappearance is polled
        // for up to five seconds instead of checked once.
        EXPECT_TRUE(processEventsUntil([] { return !anyProcessMentions(serverMarker); }, std::chrono::seconds(5)))
            << "the launched server still runs";
    }

    FakeGitHub github;
    GitRepository user;
    QString mainCommit;
    // Equal to mainCommit when the project was committed without head files.
    QString headCommit;
    // Declared before the service that holds a pointer to it. Members are destroyed in reverse
    // order, so the notifications outlive the service.
    LocalWebPreviewNotifications notifications;
    QStringList exits;
    std::unique_ptr<LocalWebPreviewService> service;
    // Stops started by stopSoon that have not been awaited yet.
    std::vector<QCoro::Task<void>> pending;
};

} // namespace

TEST(WebPreviewStartPaths, FolderKeysRootsAndLogsFollowTheRequest)
{
    const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
    // A positive number gives "pr-" plus the number. Otherwise the task ID is used with its
    // unusual characters turned into dashes, so "Task 7/x" becomes "task-Task-7-x". A repository
    // name of dots and slashes would climb out of the folder as a path, so it is replaced by a
    // fixed word.
    const struct {
        const char *label;
        QString fullName;
        QString taskID;
        int number;
        QString key;
        QString repositoryFolder;
    } cases[] = {
        {"pull request", u"corvane/app"_s, u"t1"_s, 12, u"pr-12"_s, u"corvane-app"_s},
        {"task without pull request", u"corvane/app"_s, u"Task 7/x"_s, 0, u"task-Task-7-x"_s, u"corvane-app"_s},
        {"name without letters", u"../.."_s, u"t"_s, 3, u"pr-3"_s, u"preview"_s},
    };
    const LocalWebPreviewService service;
    for (const auto &row : cases) {
        LocalWebPreviewRequest request{.repositoryID = u"r"_s,
                                       .repositoryFullName = row.fullName,
                                       .taskID = row.taskID,
                                       .pullRequestNumber = row.number};
        EXPECT_EQ(LocalWebPreviewService::previewFolderName(request), row.key) << row.label;
        EXPECT_EQ(LocalWebPreviewService::previewRoot(request),
                  support + u"/Previews/Web/"_s + row.repositoryFolder + u'/' + row.key)
            << row.label;
        // Logs sit in a tree of their own beside the previews, under the same two names, so
        // removing a preview's root does not take its log along.
        EXPECT_EQ(service.logURL(request),
                  support + u"/PreviewLogs/Web/"_s + row.repositoryFolder + u'/' + row.key + u".log"_s)
            << row.label;
    }
}

TEST(WebPreviewStartPaths, AnIncompleteRequestHasNoRoot)
{
    const LocalWebPreviewRequest valid{.repositoryID = u"r"_s,
                                       .repositoryFullName = u"corvane/app"_s,
                                       .taskID = u"t"_s,
                                       .pullRequestNumber = 1};
    // Each change breaks one field of a request that is otherwise valid. A number of -1 is
    // refused, whereas 0 is valid and means a task without a pull request.
    const std::function<void(LocalWebPreviewRequest &)> changes[] = {
        [](LocalWebPreviewRequest &r) { r.repositoryID.clear(); },
        [](LocalWebPreviewRequest &r) { r.repositoryFullName.clear(); },
        [](LocalWebPreviewRequest &r) { r.taskID.clear(); },
        [](LocalWebPreviewRequest &r) { r.pullRequestNumber = -1; },
    };
    for (const auto &change : changes) {
        // A fresh copy for each round, so that exactly one field is wrong at a time.
        LocalWebPreviewRequest request = valid;
        change(request);
        try {
            LocalWebPreviewService::previewRoot(request);
            ADD_FAILURE() << "a root for an incomplete request";
        } catch (const LocalWebPreviewError &error) {
            EXPECT_EQ(error.kind(), LocalWebPreviewError::Kind::unavailable);
            EXPECT_EQ(error.message(), LocalWebPreviewService::invalidRequestSentence);
        }
    }
}

TEST_F(WebPreviewStartTest, StaticSiteIsServedWithoutAProcess)
{
    commitProject({{u"index.html"_s, "<h1>hello</h1>\n"}});
    makeService();
    const LocalWebPreviewRequest request = taskRequest(u"static"_s);
    const QString root = LocalWebPreviewService::previewRoot(request);

    const Outcome outcome = startPreview(request);

    ASSERT_TRUE(outcome.session) << outcome.description();
    // The starting phase is missing because a folder with a plain index.html needs no command to
    // be launched.
    EXPECT_EQ(outcome.phases, (QList{LocalWebPreviewPhase::preparing, LocalWebPreviewPhase::ready}));
    const LocalWebPreviewSession &session = *outcome.session;
    EXPECT_EQ(session.processIdentifier, std::nullopt);
    EXPECT_EQ(session.url.host(), u"127.0.0.1"_s);
    EXPECT_EQ(session.url.toString(), u"http://127.0.0.1:"_s + QString::number(session.port) + u"/"_s);
    EXPECT_EQ(session.checkoutURL, root + u"/checkout"_s);
    EXPECT_EQ(session.logURL, *service->logURL(request));
    EXPECT_EQ(httpGet(session.url), "<h1>hello</h1>\n");

    const auto ownership = LocalWebPreviewService::readOwnership(LocalWebPreviewService::lockFilePath(root));
    ASSERT_TRUE(ownership);
    // The lock and the session file write 0 where there is no child process, while the session
    // object in memory uses an empty optional. The owner is still recorded, and here it is the
    // test process itself.
    EXPECT_EQ(ownership->childProcessIdentifier, 0);
    EXPECT_EQ(ownership->childProcessIdentity, std::nullopt);
    EXPECT_EQ(ownership->ownerProcessIdentifier, QCoreApplication::applicationPid());
    const auto record = LocalWebPreviewService::readSession(root);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->processIdentifier, 0);
    EXPECT_EQ(record->port, session.port);
    EXPECT_EQ(record->checkoutPath, session.checkoutURL);

    const QString log = QString::fromUtf8(readFile(session.logURL, "<absent>"));
    // The empty target line is expected: the site lies at the checkout's top folder, so no
    // subfolder is named.
    EXPECT_TRUE(log.startsWith(LocalWebPreviewService::attemptHeader(request) + u"working directory: "_s
                               + session.checkoutURL + u"\ntarget: \n"_s))
        << log.toStdString();
    EXPECT_TRUE(service->hasActiveRun());
    EXPECT_TRUE(exits.isEmpty());

    testing::await(service->stopPreview(u"static"_s));
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_FALSE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(root)));
    EXPECT_EQ(worktreesOfUser(), QStringList{user.path()});
    // An empty body means that nothing answers on the old port any more, so the stop closed the
    // server as well as removing the files.
    EXPECT_TRUE(httpGet(session.url).isEmpty());
}

TEST_F(WebPreviewStartTest, EveryAttemptIsAppendedToTheOneLog)
{
    commitProject({{u"index.html"_s, "<p>first</p>\n"}});
    makeService();
    // A patch that changes the served page; a second start of the same task.
    const QString patch = u"diff --git a/index.html b/index.html\n--- a/index.html\n+++ b/index.html\n"
                          u"@@ -1 +1 @@\n-<p>first</p>\n+<p>patched</p>\n"_s;
    const LocalWebPreviewRequest request = taskRequest(u"again"_s, patch);

    const Outcome first = startPreview(request);
    // Both starts use one request and thus one log path. The patched page also shows that the
    // patch was applied to the worktree and not to the user's own files.
    ASSERT_TRUE(first.session) << first.description();
    EXPECT_EQ(httpGet(first.session->url), "<p>patched</p>\n");
    testing::await(service->stopPreview(request.taskID));
    const Outcome second = startPreview(request);
    ASSERT_TRUE(second.session) << second.description();

    const QString log = QString::fromUtf8(readFile(second.session->logURL, "<absent>"));
    const QString header = LocalWebPreviewService::attemptHeader(request);
    EXPECT_TRUE(log.startsWith(header)) << log.toStdString();
    // The separator goes between attempts and not before the first one. Two starts therefore give
    // one separator followed by a header, and two title lines in all.
    EXPECT_EQ(log.count(u"\n--- Preview attempt ---\n"_s + header), 1) << log.toStdString();
    EXPECT_EQ(log.count(u"Corvane Web Preview\n"_s), 2);
}

TEST_F(WebPreviewStartTest, AHeadInAnotherLetterCasePasses)
{
    // index.html exists only in the head commit, so serving the page proves that the pull
    // request's head was checked out and not main.
    commitProject({{u"README.md"_s, "readme\n"}}, {{u"index.html"_s, "<p>head</p>\n"}});
    makeService();
    for (const bool local : {true, false}) {
        LocalWebPreviewRequest request = pullRequest(local);
        // git prints SHAs in lower case, so the head check has to ignore letter case. The session
        // hands back the spelling of the request, not the one from git.
        request.headSha = headCommit.toUpper();
        const Outcome outcome = startPreview(request);
        ASSERT_TRUE(outcome.session) << (local ? "local: " : "managed: ") << outcome.description();
        EXPECT_EQ(httpGet(outcome.session->url), "<p>head</p>\n");
        EXPECT_EQ(outcome.session->headSha, headCommit.toUpper());
        // The service runs one preview at a time, so the first round has to be stopped before the
        // second can start.
        testing::await(service->stopPreview(request.taskID));
    }
}

TEST_F(WebPreviewStartTest, ReusedSessionIsReturnedAfterPreparingAlone)
{
    commitProject({{u"index.html"_s, "<p>shared</p>\n"}});
    makeService();
    const LocalWebPreviewRequest request = taskRequest(u"reuse"_s);
    const Outcome first = startPreview(request);
    ASSERT_TRUE(first.session) << first.description();

    // Another app process (here: a second service) starts the same request
    // while the first still serves it.
    LocalWebPreviewService other(tools(github.gitPath()), shortLimits(), &notifications);
    QList<LocalWebPreviewPhase> phases;
    const LocalWebPreviewSession reused = testing::await(
        other.start(request, std::nullopt, [&phases](LocalWebPreviewPhase phase) { phases.append(phase); }));
    // The phases end at preparing with no ready after it, so a caller has to take the returned
    // session, not the ready phase, as the sign of success.
    EXPECT_EQ(phases, QList{LocalWebPreviewPhase::preparing});
    EXPECT_EQ(reused.url, first.session->url);
    EXPECT_EQ(reused.processIdentifier, std::nullopt);
    EXPECT_TRUE(other.hasActiveRun());
    EXPECT_EQ(other.activeTaskID(), request.taskID);
}

TEST_F(WebPreviewStartTest, FailuresBeforeAnyProjectCommandLeaveWhatTheirStageAllows)
{
    const QByteArray index = "<p>site</p>\n";
    const QList<LocalWebPreviewPhase> preparing{LocalWebPreviewPhase::preparing};

    // The rows go from early to late failures. An invalid request reports no phase and sends no
    // notification. A failing log folder is notified but still reports no phase. From the checkout
    // on, preparing has been reported and the log exists. A stop by the user ends in a
    // cancellation and is not notified as an exit.
    expectFailures({
        {"invalid request", {{u"index.html"_s, index}},
         [](auto &, LocalWebPreviewRequest &r) { r.repositoryID.clear(); }, {},
         kindIs(LocalWebPreviewError::Kind::unavailable, LocalWebPreviewService::invalidRequestSentence.toString()),
         {}, false, Removed::nothing, {}},
        {"log folder cannot be made", {{u"index.html"_s, index}},
         [](auto &, LocalWebPreviewRequest &) {
             // A plain file in the place of the log folder makes creating that folder fail. The
             // parent has to be made first because the row began by deleting the whole data
             // folder, and the next row's deletion clears the file again.
             const QString logs = LocalPullRequestCheckoutService::applicationSupportPath() + u"/PreviewLogs"_s;
             QDir().mkpath(QFileInfo(logs).path());
             QFile file(logs);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         {},
         [](const Outcome &outcome) {
             EXPECT_TRUE(outcome.error && !outcome.previewError()) << outcome.description();
         },
         {}, true, Removed::nothing, {}},
        {"pull request the checkout cannot fetch", {{u"index.html"_s, index}},
         [](WebPreviewStartTest &t, LocalWebPreviewRequest &r) {
             // Only pull request 42 is published, so number 99 has no ref to fetch. The head
             // repository is cleared too, and with no local repository given the checkout has to
             // go through the managed one.
             r = t.pullRequest(false);
             r.pullRequestNumber = 99;
             r.headRepository = std::nullopt;
         },
         {}, kindIs(LocalWebPreviewError::Kind::checkoutFailed), preparing, true, Removed::attempt,
         u"\nCHECKOUT ERROR: "_s},
        // The checkout finds an abbreviated head and checks it out; only the
        // head check tells the two apart.
        {"wrong head", {{u"index.html"_s, index}},
         [](WebPreviewStartTest &t, LocalWebPreviewRequest &r) {
             r = t.pullRequest(true);
             r.headSha = t.headCommit.left(12);
         },
         {},
         [this](const Outcome &outcome) {
             // Reads headCommit when the check runs. The table is built before the row commits its
             // project, so a value captured at that point would still be empty.
             const auto error = outcome.previewError();
             ASSERT_TRUE(error) << outcome.description();
             EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::wrongHead) << outcome.description();
             EXPECT_EQ(error->expected(), headCommit.left(12));
             EXPECT_EQ(error->actual(), headCommit);
         },
         preparing, true, Removed::attempt, {}},
        {"no target", {{u"README.md"_s, "nothing to serve\n"}}, {}, {},
         kindIs(LocalWebPreviewError::Kind::noRunnableProject,
                LocalWebPreviewService::noRunnableProjectSentence.toString()),
         preparing, true, Removed::attempt,
         u"\nERROR: "_s + LocalWebPreviewService::noRunnableProjectSentence.toString() + u"\n"_s},
        {"session write after ready", {{u"index.html"_s, index}}, {},
         [](WebPreviewStartTest &, const LocalWebPreviewRequest &r, LocalWebPreviewPhase phase) {
             // A folder at the session file's path makes writing that file fail. The hook can
             // place it in time because ready is reported before the file is written, so even a
             // start that has announced ready has to be undone completely.
             if (phase == LocalWebPreviewPhase::ready)
                 QDir().mkpath(LocalWebPreviewService::sessionFilePath(LocalWebPreviewService::previewRoot(r)));
         },
         [](const Outcome &outcome) { EXPECT_TRUE(outcome.error) << "the start succeeded"; },
         {LocalWebPreviewPhase::preparing, LocalWebPreviewPhase::ready}, true, Removed::attempt, {}},
        {"stop during the checkout", {{u"index.html"_s, index}}, {},
         [](WebPreviewStartTest &t, const LocalWebPreviewRequest &r, LocalWebPreviewPhase phase) {
             if (phase == LocalWebPreviewPhase::preparing)
                 t.stopSoon(r.taskID);
         },
         &WebPreviewStartTest::isCancelled, preparing, false, Removed::attempt, {}},
    });
}

TEST_F(WebPreviewStartTest, FailingInstallsUndoTheAttempt)
{
    // Installs run real project commands, so the test is skipped where the tools are absent.
    if (!hasNode())
        GTEST_SKIP() << "node, npm or bubblewrap is not installed";
    const QList<LocalWebPreviewPhase> preparing{LocalWebPreviewPhase::preparing};

    // npm runs preinstall as part of the install, so its exit status or its delay becomes that of
    // the install. The dev script is there so that the project counts as runnable. The phases stop
    // at preparing because the install comes before the launch.
    expectFailures({
        {"install exits with 1",
         {{u"package.json"_s, packageJSON("\"preinstall\":\"node -e 'process.exit(1)'\",\"dev\":\"node server.js\"")},
          {u"server.js"_s, serverScript}},
         {}, {},
         kindIs(LocalWebPreviewError::Kind::unavailable,
                u"Web Preview needs matching local dependencies or packages available in the offline cache. "
                u"Dependency setup npm install exited with status 1. See the preview log for details."_s),
         preparing, true, Removed::attempt, {}},
        {"install past its limit",
         {{u"package.json"_s,
           packageJSON("\"preinstall\":\"node -e 'setTimeout(()=>{},60000)'\",\"dev\":\"node server.js\"")},
          {u"server.js"_s, serverScript}},
         [](WebPreviewStartTest &t, LocalWebPreviewRequest &) {
             // One second against a script that waits sixty, so the limit is reached long before
             // the script would end by itself. Replacing the service is possible here because the
             // start has not begun.
             LocalWebPreviewServiceLimits limits = shortLimits();
             limits.installTimeout = std::chrono::milliseconds(1000);
             t.makeService(limits);
         },
         {},
         [](const Outcome &outcome) {
             const auto error = outcome.previewError();
             ASSERT_TRUE(error) << outcome.description();
             EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::commandTimedOut);
             EXPECT_EQ(error->command(), u"npm install"_s);
         },
         preparing, true, Removed::attempt, {}},
    });
}

TEST_F(WebPreviewStartTest, FailingOrStoppedServersUndoTheAttempt)
{
    if (!hasNode())
        GTEST_SKIP() << "node, npm or bubblewrap is not installed";
    const QList<LocalWebPreviewPhase> starting{LocalWebPreviewPhase::preparing, LocalWebPreviewPhase::starting};
    QByteArray rows;
    // Padding to two digits keeps the labels distinct: "row-1" would also be found inside
    // "row-10", while "row-01" is found only in the first line. The JavaScript uses single quotes
    // because it sits inside a double-quoted shell argument in the package file.
    for (int row = 1; row <= 20; ++row)
        rows += "console.log('row-" + QByteArray::number(row).rightJustified(2, '0') + "');";

    expectFailures({
        {"script exits at once",
         {{u"package.json"_s, packageJSON("\"dev\":\"node -e \\\"" + rows + "process.exit(3)\\\"\"")}}, {}, {},
         [](const Outcome &outcome) {
             const auto error = outcome.previewError();
             ASSERT_TRUE(error) << outcome.description();
             const QString text = error->errorDescription();
             EXPECT_TRUE(
                 text.startsWith(u"The Web Preview process exited before becoming ready (status 3). Output: "_s))
                 << text.toStdString();
             // The message quotes the end of the output only: the last of the twenty lines has to
             // be there and the first must not. The log's own title must be absent as well, since
             // it is not output of the process.
             EXPECT_TRUE(text.contains(u"row-20"_s)) << text.toStdString();
             EXPECT_FALSE(text.contains(u"row-01"_s)) << text.toStdString();
             EXPECT_FALSE(text.contains(u"Corvane Web Preview"_s)) << text.toStdString();
         },
         starting, true, Removed::attempt, u"row-20"_s},
        {"stop between launch and check",
         {{u"package.json"_s, packageJSON("\"dev\":\"node server.js " + serverMarker + "\"")},
          {u"server.js"_s, serverScript}, {u"message.txt"_s, "hi\n"}},
         {},
         [](WebPreviewStartTest &t, const LocalWebPreviewRequest &r, LocalWebPreviewPhase phase) {
             // The marker is passed to the server as an unused argument, so expectFailure can see
             // in /proc whether the stop also ended the launched process.
             if (phase == LocalWebPreviewPhase::starting)
                 t.stopSoon(r.taskID);
         },
         &WebPreviewStartTest::isCancelled, starting, false, Removed::attempt, {}},

    });
}

TEST_F(WebPreviewStartTest, BusyServiceRefusesAndKeepsThePreview)
{
    commitProject({{u"index.html"_s, "<p>busy</p>\n"}});
    makeService();
    const LocalWebPreviewRequest request = taskRequest(u"busy"_s);
    const Outcome first = startPreview(request);
    ASSERT_TRUE(first.session) << first.description();
    const QByteArray logBefore = readFile(first.session->logURL, "<absent>");

    // The running task itself is refused just like another task, before a phase is reported. The
    // first session must not notice: its log stays identical byte for byte, and the refused task
    // gets no log at all.
    for (const QString &taskID : {u"busy"_s, u"another"_s}) {
        const Outcome second = startPreview(taskRequest(taskID));
        const auto error = second.previewError();
        ASSERT_TRUE(error) << second.description();
        EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::previewAlreadyRunning);
        EXPECT_TRUE(second.phases.isEmpty());
    }
    EXPECT_EQ(readFile(first.session->logURL, "<absent>"), logBefore);
    EXPECT_FALSE(QFileInfo::exists(*service->logURL(taskRequest(u"another"_s))));
    EXPECT_EQ(service->activeTaskID(), request.taskID);
    EXPECT_EQ(httpGet(first.session->url), "<p>busy</p>\n");
    const QString root = LocalWebPreviewService::previewRoot(request);
    EXPECT_TRUE(QFileInfo::exists(LocalWebPreviewService::sessionFilePath(root)));
    // A refusal is not an exit, so it must not send a notification that listeners would take for
    // the end of the running preview.
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(WebPreviewStartTest, StoppedStartLeavesTheNextStartOfThePreviewAlone)
{
    commitProject({{u"index.html"_s, "<p>second</p>\n"}});
    // The first start's `worktree add` waits until released, then finds its
    // place taken; every other call goes to the fake GitHub's git.
    QTemporaryDir gate;
    ASSERT_TRUE(gate.isValid());
    const QString blockPath = gate.filePath(u"block"_s);
    const QString blockedPath = gate.filePath(u"blocked"_s);
    const QString releasePath = gate.filePath(u"release"_s);
    const QString wrapper = gate.filePath(u"git"_s);
    {
        QFile script(wrapper);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // A rename succeeds for one caller only, so exactly one "worktree add" takes the block
        // file and waits; later ones fall through to the real git. The renamed file tells the test
        // that the call has arrived. The wait is bounded at 1500 rounds of 0.02 seconds, about 30
        // seconds, and then fails with 128, the status git uses for fatal errors.
        script.write("#!/bin/sh\n"
                     "case \" $* \" in *\" worktree add \"*)\n"
                     "  if mv '" + blockPath.toUtf8() + "' '" + blockedPath.toUtf8() + "' 2>/dev/null; then\n"
                     "    n=0\n"
                     "    while [ ! -e '" + releasePath.toUtf8() + "' ] && [ $n -lt 1500 ]; do\n"
                     "      sleep 0.02; n=$((n+1))\n"
                     "    done\n"
                     "    echo 'fatal: the worktree path already exists' >&2\n"
                     "    exit 128\n"
                     "  fi;;\n"
                     "esac\n"
                     "exec '" + github.gitPath().toUtf8() + "' \"$@\"\n");
        // Closing flushes the script to disk, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QFile block(blockPath);
    ASSERT_TRUE(block.open(QIODevice::WriteOnly));
    block.close();
    // Never leaves the first start's git waiting, whatever fails below.
    struct Release {
        // Creating the file again after a normal release does no harm. The object is declared
        // after the temporary folder, so its destructor runs while that folder still exists.
        QString path;
        ~Release()
        {
            QFile file(path);
            (void)file.open(QIODevice::WriteOnly);
        }
    } release{releasePath};

    // Built directly because makeService would pass the fake GitHub's git and bypass the wrapper.
    service = std::make_unique<LocalWebPreviewService>(tools(wrapper), shortLimits(), &notifications);
    const LocalWebPreviewRequest request = taskRequest(u"taken-over"_s);
    const QString root = LocalWebPreviewService::previewRoot(request);
    const QString lock = LocalWebPreviewService::lockFilePath(root);

    auto noPhases = [](LocalWebPreviewPhase) {};
    // The task is not awaited yet: it advances while processEventsUntil runs the event loop, until
    // its git call is held at the gate.
    QCoro::Task<LocalWebPreviewSession> first = service->start(request, std::nullopt, noPhases);
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(blockedPath); }));
    // Has to return while the first start's git is still held at the gate, otherwise the second
    // start could not overlap with the first.
    testing::await(service->stopPreview(request.taskID));

    // The second start claims the preview before the first one unwinds.
    const Outcome second = startPreview(request);
    ASSERT_TRUE(second.session) << second.description();

    QFile releaseFile(releasePath);
    ASSERT_TRUE(releaseFile.open(QIODevice::WriteOnly));
    releaseFile.close();
    std::exception_ptr firstFailure;
    try {
        // Now the first start sees its worktree call fail and unwinds while the second preview is
        // live. The kind of error is left open; it only must not succeed.
        testing::await(std::move(first));
    } catch (...) {
        firstFailure = std::current_exception();
    }
    EXPECT_TRUE(firstFailure) << "the stopped start succeeded";
    QCoreApplication::processEvents();

    // Both starts share the same root, lock and worktree path, so a cleanup by path alone would
    // tear down the second preview. Each of the following checks covers one thing that the first
    // start's unwinding could have removed.
    EXPECT_TRUE(QFileInfo::exists(lock));
    EXPECT_TRUE(QFileInfo::exists(LocalWebPreviewService::sessionFilePath(root)));
    EXPECT_TRUE(QFileInfo::exists(second.session->checkoutURL + u"/index.html"_s));
    EXPECT_TRUE(worktreesOfUser().contains(second.session->checkoutURL));
    EXPECT_EQ(service->activeTaskID(), request.taskID);
    EXPECT_EQ(httpGet(second.session->url), "<p>second</p>\n");
    EXPECT_TRUE(exits.isEmpty());

    testing::await(service->stopPreview(request.taskID));
    EXPECT_FALSE(QFileInfo::exists(root));
}


// The app killed while a start installs the preview's dependencies leaves
// the start's worktree of the user's repository behind, with no session
// file. Once the app is back, its recovery clears that worktree's
// registration with the folder, and the preview starts again.
TEST_F(WebPreviewStartTest, AnAppKilledDuringTheInstallLeavesNothingThatStopsTheNextStart)
{
    if (!hasNode())
        GTEST_SKIP() << "node, npm or bubblewrap is not installed";
    const QByteArray served = packageJSON("\"dev\":\"node server.js " + serverMarker + "\"");
    commitProject({{u"package.json"_s, served}, {u"server.js"_s, serverScript}, {u"message.txt"_s, "back again\n"}});
    // The killed start's change: an install that says it runs, then waits.
    const QByteArray marker = "killed-install-" + QByteArray::number(QRandomGenerator::global()->bounded(100000, 999999));
    // The change is written but not committed, so that git diff turns it into a patch; the next
    // checkout restores the file. main keeps the project that works, and only the killed request
    // carries the install that hangs. The marker is an argument of the node command, which makes
    // the process findable.
    user.write(u"package.json"_s,
               packageJSON("\"preinstall\":\"node -e \\\"require('fs').writeFileSync('installing','');"
                           "setTimeout(()=>{},120000)\\\" " + marker + "\",\"dev\":\"node server.js\""));
    const QString patch = QString::fromUtf8(user.git({u"diff"_s}));
    user.git({u"checkout"_s, u"-q"_s, u"--"_s, u"package.json"_s});
    const LocalWebPreviewRequest killed = taskRequest(u"task-killed"_s, patch);
    const QString root = LocalWebPreviewService::previewRoot(killed);
    const QString checkout = root + u"/checkout"_s;

    // The app, in a process of its own that dies by SIGKILL once the
    // install runs: nothing of it gets to clean up. The child is a fork of
    // this process, which has only the thread that forks: a thread of the
    // shared pool would not come along, and work handed to it would never
    // run. Should the install never start, the child ends rather than wait.
    QThreadPool::globalInstance()->waitForDone();
    // The fast style forks and runs the statement at once, with the repository, request and marker
    // already prepared. The threadsafe style would start the test program anew and repeat the
    // setup with another random marker.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Only death by SIGKILL passes. Exit status 3 means that the install did not show up within
    // two minutes, and 0 means that the start returned before the kill, so either one fails the
    // expectation.
    EXPECT_EXIT(
        {
            makeService();
            QTimer::singleShot(std::chrono::minutes(2), [] { std::_Exit(3); });
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                // The preinstall script writes this file in its working directory, so its
                // appearance proves that the install is running inside the preview's checkout.
                if (!QFileInfo::exists(checkout + u"/installing"_s))
                    return;
                // The install would outlive the app in a group of its own,
                // holding the death test's pipe open: it goes first.
                killProcessesMentioning(marker);
                ::kill(::getpid(), SIGKILL);
            });
            poll.start(20);
            startPreview(killed);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    // Confirms the state the recovery is meant for: a lock and a registered worktree, but no
    // session file. The assertions are fatal because the rest would prove nothing from another
    // starting point.
    ASSERT_TRUE(QFileInfo::exists(LocalWebPreviewService::lockFilePath(root)));
    ASSERT_FALSE(QFileInfo::exists(LocalWebPreviewService::sessionFilePath(root)));
    ASSERT_EQ(worktreesOfUser(), (QStringList{user.path(), checkout}));

    // The app again: the recovery runs before any start.
    makeService();
    testing::await(service->recoverStaleSessions());
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(worktreesOfUser(), QStringList{user.path()});

    // The same task ID gives the same folder, so leftovers of the killed start would be in the
    // way. The request carries no patch this time, so main's own package file is used and the
    // server can start.
    const Outcome again = startPreview(taskRequest(u"task-killed"_s));
    ASSERT_TRUE(again.session) << again.description();
    EXPECT_EQ(again.session->checkoutURL, checkout);
    // Looks for the text instead of comparing the whole body: the script sets no Content-Length,
    // so node may send the answer in chunks, and httpGet leaves their framing in place.
    EXPECT_TRUE(httpGet(again.session->url).contains("back again\n"));
    testing::await(service->stopPreview(u"task-killed"_s));
    EXPECT_EQ(worktreesOfUser(), QStringList{user.path()});
}

} // namespace corvane
