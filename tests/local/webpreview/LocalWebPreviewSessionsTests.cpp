/*
 * Exercises how the preview service judges, reuses, stops and cleans up previews that it knows
 * only from files on disk. A preview has a root folder holding a session file, and a lock file
 * beside that folder naming the owner and the server process. The tests seed those files with ids
 * of processes that are alive, ended or recycled, call the service, and then check its answer
 * together with what is left on disk, in git's worktree list and among the processes. Stop tests
 * first claim the service through the testing helper, because a stop acts only on the run the
 * service holds. The last test runs two real services against the shared data folder, where the
 * first must write its lock file before the second tries to start.
 */
#include "local/webpreview/LocalWebPreviewService.h"

#include "LocalWebPreviewServiceTesting.h"
#include "local/git/LocalPullRequestCheckoutService.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "platform/FileSystemError.h"
#include "platform/ProcessRunner.h"
#include "support/Await.h"
#include "support/GitRepository.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::await;
using testing::failureOf;
using Service = LocalWebPreviewService;
using Ownership = LocalWebPreviewService::PersistedOwnership;
using Session = LocalWebPreviewService::PersistedSession;
using Kind = LocalWebPreviewError::Kind;

const QString taskID = u"task-1"_s;
const QString repositoryID = u"repo-1"_s;
// Contains letters, so its upper-case form is a different string and the tests of case-insensitive
// matching have something to show.
const QString headSha = u"0123456789abcdef0123456789abcdef01234567"_s;
constexpr qint64 recordedPort = 43123;

// Agrees with `ownershipRecord` and `sessionRecord` in task, repository, number and head, so a
// seeded record belongs to this request until a test changes one of those fields.
LocalWebPreviewRequest requestFor(QString head = headSha)
{
    return LocalWebPreviewRequest{
        .sourceRepository = std::nullopt,
        .dependencySourceRepository = std::nullopt,
        .repositoryID = repositoryID,
        .repositoryFullName = u"corvane-test/site"_s,
        .taskID = taskID,
        .pullRequestNumber = 12,
        .branch = u"feature"_s,
        .headSha = std::move(head),
        .headRepository = std::nullopt,
        .changedPaths = {u"index.html"_s},
        .patch = std::nullopt,
    };
}

// Throws instead of passing on an absent identity: a record seeded without one is a different case
// and would make a test check the wrong thing.
LocalPreviewProcessIdentity identityOf(qint64 processIdentifier)
{
    const std::optional<LocalPreviewProcessIdentity> identity = Service::processIdentity(processIdentifier);
    if (!identity)
        throw std::runtime_error("no identity for a live process");
    return *identity;
}

// The same id with another start: what an id handed to a new process looks
// like.
LocalPreviewProcessIdentity recycled(LocalPreviewProcessIdentity identity)
{
    // One second is enough, since the start time is part of what makes two identities equal.
    identity.startTimeSeconds += 1;
    return identity;
}

// The test process itself plays the live owner, because its id is certain to exist for as long as
// the test runs.
LocalPreviewProcessIdentity ownIdentity() { return identityOf(::getpid()); }

// The id of a process that has ended and been reaped.
qint32 endedProcessIdentifier()
{
    // Started once and remembered for the whole test program. The wait matters: a child that has
    // exited but wasn't reaped still occupies its id and would answer a probe as if it were there.
    static const qint32 ended = [] {
        ProcessRequest request{.program = u"/bin/true"_s, .arguments = {}, .environment = ProcessEnvironment{}};
        const std::unique_ptr<RunningProcess> process = await(ProcessRunner().start(std::move(request)));
        await(process->waitForExit());
        return qint32(process->processId());
    }();
    return ended;
}

// A server stand-in: sleeps in a process group of its own; ended (with its
// group) when the test lets go of it.
class SleepingProcess final {
public:
    // Returns only once the process has started, so `pid()` is valid from then on. Thirty seconds
    // outlast the longest wait for its end, five seconds, so an end seen in time was caused by a
    // signal and not by the sleep running out.
    SleepingProcess()
    {
        ProcessRequest request{.program = u"/bin/sleep"_s, .arguments = {u"30"_s}, .environment = ProcessEnvironment{}};
        m_process = await(ProcessRunner(std::chrono::milliseconds(100)).start(std::move(request)));
    }

    qint32 pid() const { return qint32(m_process->processId()); }
    // Looked up from the running process at each call, so it throws once the process is gone.
    LocalPreviewProcessIdentity identity() const { return identityOf(pid()); }
    // Waits with the event loop running. True means the process ended in time, false that it was
    // still running at the limit; the stop test relies on both answers.
    bool endsWithin(int milliseconds) const
    {
        return QTest::qWaitFor([this] { return !m_process->isRunning(); }, milliseconds);
    }

private:
    std::unique_ptr<RunningProcess> m_process;
};

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made on the way, so a fixture can name a deep path at once. If that
    // fails, the open below fails and throws.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("a fixture file could not be written");
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A missing file and an empty one both read as no bytes, which lets before-and-after
    // comparisons work for files that were not seeded.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    // `exists()` follows a link and is false when its target is gone. Asking for the link as well
    // keeps a dangling one from counting as removed.
    return info.exists() || info.isSymLink();
}

Ownership ownershipRecord(qint32 owner, std::optional<LocalPreviewProcessIdentity> ownerIdentity, qint32 child,
                          std::optional<LocalPreviewProcessIdentity> childIdentity,
                          std::optional<qint64> sandboxVersion = Service::currentSandboxVersion)
{
    // A child id of 0 stands for no server process, as during setup or with a static preview.
    // Absent identities leave just the bare id to go by, and passing `std::nullopt` as the sandbox
    // version gives a record without one.
    return Ownership{
        .taskID = taskID,
        .repositoryID = repositoryID,
        .pullRequestNumber = 12,
        .headSha = headSha,
        .ownerProcessIdentifier = owner,
        .childProcessIdentifier = child,
        .ownerProcessIdentity = std::move(ownerIdentity),
        .childProcessIdentity = std::move(childIdentity),
        .sandboxVersion = sandboxVersion,
    };
}

Session sessionRecord(const QString &root, qint32 processIdentifier, QString head = headSha,
                      qint64 port = recordedPort)
{
    // The process id 0 makes this the record of a static preview. The checkout is placed inside
    // the root, where a start puts it; a test that needs it elsewhere overwrites `checkoutPath`.
    return Session{
        .taskID = taskID,
        .repositoryID = repositoryID,
        .pullRequestNumber = 12,
        .headSha = std::move(head),
        .port = port,
        .processIdentifier = processIdentifier,
        .logPath = u"/logs/pr-12.log"_s,
        .checkoutPath = root + u"/checkout"_s,
    };
}

// A previews folder in a temporary folder, seeded file by file.
class PreviewTree final {
public:
    // Just a path: the folder comes into being with the first seeded file, which the test of a
    // missing previews folder depends on.
    QString previews() const { return m_folder.path() + u"/Previews/Web"_s; }
    // With the defaults this gives `Previews/Web/corvane-test-site/pr-12` under the temporary
    // folder: one folder per repository, one root per pull request inside it.
    QString root(const QString &repository = u"corvane-test-site"_s, const QString &key = u"pr-12"_s) const
    {
        return previews() + u'/' + repository + u'/' + key;
    }
    // Beside the previews folder but still in the temporary one, so files placed here must survive
    // a cleanup by the service and yet vanish with the test.
    QString outside(const QString &name) const { return m_folder.path() + u"/outside/"_s + name; }

    void seedRoot(const QString &root) const
    {
        QDir().mkpath(root);
        // Serves as a marker: finding it later shows that the root was left alone, not removed and
        // made anew.
        writeBytes(root + u"/index.html"_s, "<p>preview</p>");
    }
    void seedLock(const QString &root, const Ownership &record) const
    {
        // The lock file is the root's path with `.lock` added, next to the root and not in it.
        // Seeding it therefore creates the repository folder but no root, which gives the recovery
        // test its lock files without a folder.
        writeBytes(Service::lockFilePath(root), record.toJSON());
    }
    void seedSession(const QString &root, const Session &record) const
    {
        // The session file belongs to the root, so seeding it also creates the root when it isn't
        // there yet.
        writeBytes(Service::sessionFilePath(root), record.toJSON());
    }

private:
    QTemporaryDir m_folder;
};

// ---- Records

TEST(WebPreviewSessionRecordsTest, OwnershipDecodesOnlyTheWholeRecord)
{
    const QByteArray identity = R"({"processIdentifier":41,"startTimeSeconds":9,"startTimeMicroseconds":0,"userIdentifier":1000})";
    // Left without braces so that the cases can append optional fields before closing the object.
    const QByteArray required = R"("taskID":"t","repositoryID":"r","pullRequestNumber":3,"headSha":"h","ownerProcessIdentifier":41,"childProcessIdentifier":0)";
    const Ownership bare{.taskID = u"t"_s,
                         .repositoryID = u"r"_s,
                         .pullRequestNumber = 3,
                         .headSha = u"h"_s,
                         .ownerProcessIdentifier = 41,
                         .childProcessIdentifier = 0,
                         .ownerProcessIdentity = std::nullopt,
                         .childProcessIdentity = std::nullopt,
                         .sandboxVersion = std::nullopt};
    // Sets the owner's identity and the sandbox version but leaves the child's identity absent, so
    // the round trip at the end covers optional fields that are present and one that is not.
    Ownership full = bare;
    full.ownerProcessIdentity = LocalPreviewProcessIdentity{41, 9, 0, 1000};
    full.sandboxVersion = 2;

    struct Case {
        const char *name;
        QByteArray json;
        std::optional<Ownership> expected;
    };
    // Optional fields may be missing or null, but one that is present and malformed spoils the
    // whole record. The large owner id is 2^32 + 41: cut down to 32 bits it would read as 41, a
    // perfectly plausible id, so the range has to be checked before narrowing.
    const Case cases[] = {
        {"without the optional fields", "{" + required + "}", bare},
        {"optional fields null", "{" + required + R"(,"ownerProcessIdentity":null,"childProcessIdentity":null,"sandboxVersion":null})", bare},
        {"optional fields and unknown keys", "{" + required + R"(,"ownerProcessIdentity":)" + identity + R"(,"sandboxVersion":2,"extra":[1]})", full},
        {"missing task", R"({"repositoryID":"r","pullRequestNumber":3,"headSha":"h","ownerProcessIdentifier":41,"childProcessIdentifier":0})", std::nullopt},
        {"null head", R"({"taskID":"t","repositoryID":"r","pullRequestNumber":3,"headSha":null,"ownerProcessIdentifier":41,"childProcessIdentifier":0})", std::nullopt},
        {"number as text", R"({"taskID":"t","repositoryID":"r","pullRequestNumber":"3","headSha":"h","ownerProcessIdentifier":41,"childProcessIdentifier":0})", std::nullopt},
        {"owner id beyond 32 bits", R"({"taskID":"t","repositoryID":"r","pullRequestNumber":3,"headSha":"h","ownerProcessIdentifier":4294967337,"childProcessIdentifier":0})", std::nullopt},
        {"child id with a fraction", R"({"taskID":"t","repositoryID":"r","pullRequestNumber":3,"headSha":"h","ownerProcessIdentifier":41,"childProcessIdentifier":1.5})", std::nullopt},
        {"identity missing a key", "{" + required + R"(,"childProcessIdentity":{"processIdentifier":41,"startTimeSeconds":9}})", std::nullopt},
        {"sandbox version as text", "{" + required + R"(,"sandboxVersion":"2"})", std::nullopt},
        {"not an object", "[1,2]", std::nullopt},
        {"not JSON", "{\"taskID\":", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ownership::fromJSON(c.json), c.expected);
    }
    EXPECT_EQ(Ownership::fromJSON(full.toJSON()), full);
}

TEST(WebPreviewSessionRecordsTest, SessionNeedsEveryFieldAndReadsBackWithTheLoopbackURL)
{
    const Session record = sessionRecord(u"/previews/repo/pr-12"_s, 0);
    ASSERT_EQ(Session::fromJSON(record.toJSON()), record);
    // One required field is left out here, the port, and one is null in the next check, the
    // checkout path. Either makes the whole session absent.
    EXPECT_EQ(Session::fromJSON(R"({"taskID":"t","repositoryID":"r","pullRequestNumber":3,"headSha":"h","processIdentifier":0,"logPath":"/l","checkoutPath":"/c"})"),
              std::nullopt);
    EXPECT_EQ(Session::fromJSON(R"({"taskID":"t","repositoryID":"r","pullRequestNumber":3,"headSha":"h","port":8080,"processIdentifier":0,"logPath":"/l","checkoutPath":null})"),
              std::nullopt);

    // An empty `url` means that no session may come out of the record at all; `sessionProcess` is
    // then not looked at.
    struct Case {
        const char *name;
        qint64 port;
        qint32 processIdentifier;
        std::optional<QString> url;
        std::optional<qint32> sessionProcess;
    };
    // 70000 lies above 65535, the highest port, and -1 below the range, so neither can form a URL.
    // A process id of 0 or -7 doesn't spoil the session; it just leaves it without a process.
    const Case cases[] = {
        {"static preview", 5173, 0, u"http://127.0.0.1:5173/"_s, std::nullopt},
        {"server process", 3000, 4242, u"http://127.0.0.1:3000/"_s, 4242},
        {"negative id counts as none", 3000, -7, u"http://127.0.0.1:3000/"_s, std::nullopt},
        {"port out of range", 70000, 4242, std::nullopt, std::nullopt},
        {"negative port", -1, 4242, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Session seeded = record;
        seeded.port = c.port;
        seeded.processIdentifier = c.processIdentifier;
        const std::optional<LocalWebPreviewSession> session = Service::session(seeded);
        // Asserted before anything is dereferenced: past this point the session and the expected
        // URL are either both there or both absent.
        ASSERT_EQ(session.has_value(), c.url.has_value());
        if (!session)
            continue;
        EXPECT_EQ(session->url, QUrl(*c.url));
        EXPECT_EQ(session->port, c.port);
        EXPECT_EQ(session->processIdentifier, c.sessionProcess);
        EXPECT_EQ(session->checkoutURL, record.checkoutPath);
        EXPECT_EQ(session->logURL, record.logPath);
        EXPECT_EQ(session->headSha, headSha);
    }

    struct Match {
        const char *name;
        LocalWebPreviewRequest request;
        bool matches;
    };
    // Each of these requests departs from the matching one in a single field, so a comparison that
    // forgot that field would show up as a wrong match.
    LocalWebPreviewRequest otherTask = requestFor();
    otherTask.taskID = u"task-2"_s;
    LocalWebPreviewRequest otherNumber = requestFor();
    otherNumber.pullRequestNumber = 13;
    LocalWebPreviewRequest otherRepository = requestFor();
    otherRepository.repositoryID = u"repo-2"_s;
    const Match matches[] = {
        {"same request", requestFor(), true},
        {"head in upper case", requestFor(headSha.toUpper()), true},
        {"other head", requestFor(u"fedcba9876543210fedcba9876543210fedcba98"_s), false},
        {"other task", otherTask, false},
        {"other number", otherNumber, false},
        {"other repository", otherRepository, false},
    };
    for (const Match &m : matches) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(record.matches(m.request), m.matches);
    }
}

// ---- Writers

TEST(WebPreviewSessionFilesTest, OwnershipNamesThisProcessAndTheChildWithTheCurrentSandbox)
{
    PreviewTree tree;
    Service service;
    const QString root = tree.root();
    const LocalPreviewProcessIdentity child{.processIdentifier = 4242,
                                            .startTimeSeconds = 77,
                                            .startTimeMicroseconds = 0,
                                            .userIdentifier = 1000};

    // The first of two writes, as before a server exists: child id 0 and no identity. It must
    // create the repository folder for the lock file without creating the root.
    service.writeOwnership(requestFor(), root, 0, std::nullopt);
    EXPECT_FALSE(existsAt(root)) << "the root is the checkout's to make";
    EXPECT_EQ(Service::readOwnership(root + u".lock"_s), ownershipRecord(::getpid(), ownIdentity(), 0, std::nullopt));

    // The second write must replace the first record completely, now naming the server and its
    // identity; the owner part stays this process.
    service.writeOwnership(requestFor(), root, 4242, child);
    EXPECT_EQ(Service::readOwnership(Service::lockFilePath(root)), ownershipRecord(::getpid(), ownIdentity(), 4242, child));
}

TEST(WebPreviewSessionFilesTest, OwnershipFolderThatCannotBeMadeThrowsTheFileSystemError)
{
    PreviewTree tree;
    // A plain file occupies the place of the repository folder, so no folder can be created there
    // and the write has to report it instead of going on without a lock file.
    writeBytes(tree.previews() + u"/corvane-test-site"_s, "a file where the repository folder goes");
    Service service;
    EXPECT_THROW(service.writeOwnership(requestFor(), tree.root(), 0, std::nullopt), FileSystemError);
}

TEST(WebPreviewSessionFilesTest, SessionIsRewrittenInPlaceAndNeverThroughALink)
{
    PreviewTree tree;
    const QString root = tree.root();
    tree.seedRoot(root);
    const QString path = Service::sessionFilePath(root);
    // What the sandbox binds read-only before the server starts.
    writeBytes(path, "");
    // Remembers the inode, which tells a file rewritten in place from a new one renamed over it;
    // both would read back the same.
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);

    LocalWebPreviewSession session = *Service::session(sessionRecord(root, 4242));
    // The record keeps the port but no URL, so this different address must leave no trace in what
    // is read back.
    session.url = QUrl(u"http://localhost:5173/app/"_s);
    Service::writeSession(session, root);
    // A session without a process is written with id 0. This second record is shorter than the
    // first, "0" instead of "4242", so bytes left over from the longer one would break the JSON.
    session.processIdentifier.reset();
    Service::writeSession(session, root);

    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not rewritten";
    EXPECT_EQ(Service::readSession(root), sessionRecord(root, 0));

    // A link planted in the root (the checkout may be the root) is refused;
    // its target stays as it was.
    const QString target = tree.outside(u"profile"_s);
    writeBytes(target, "user data");
    QFile::remove(path);
    // The link takes the session file's place and points at a file outside the root that a write
    // must not reach.
    ASSERT_TRUE(QFile::link(target, path));
    EXPECT_THROW(Service::writeSession(session, root), FileSystemError);
    // The exception alone proves too little: opening through the link with truncation would have
    // emptied the target before any failure.
    EXPECT_EQ(readBytes(target), "user data");

    // Nor is a FIFO waited on.
    QFile::remove(path);
    // Opening a FIFO for writing normally blocks until someone reads from it. A write that waited
    // would hang the test here rather than fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    EXPECT_THROW(Service::writeSession(session, root), FileSystemError);
}

// ---- Reuse

enum class Owner { noLockFile, unreadable, alive, recycled, aliveWithoutIdentity, endedWithoutIdentity };
// What the lock file says about the server. `recycled` is a live id recorded with another start
// time, `aliveWithoutIdentity` a live id with nothing to verify it by.
enum class Child { none, alive, recycled, ended, aliveWithoutIdentity };
// Whether the root has a session file, and how its head compares with the one requested.
enum class Recorded { absent, matching, matchingInOtherCase, otherHead };
// The process id in the session file, independent of the child in the lock file; `none` becomes 0,
// a static preview. It has no effect when the session is absent.
enum class Server { none, alive, ended };
// The last two are refusals of the same error kind and differ only in their sentence, so the check
// compares the text.
enum class Outcome { reused, removed, alreadyRunning, isolatedEnvironment, safeRuntime };

TEST(WebPreviewReuseTest, DecidesByTheLiveProcessesOfTheLockAndSessionFiles)
{
    // Each row describes the files on disk by their meaning; the loop turns that into ids and
    // identities, because real process ids are known only at run time.
    struct Case {
        const char *name;
        Owner owner;
        Child child;
        std::optional<qint64> sandboxVersion;
        Recorded recorded;
        Server server;
        Outcome outcome;
        qint64 port = recordedPort;
    };
    const std::optional<qint64> current = Service::currentSandboxVersion;
    // A verified child comes first: it is reused or refused, but its files stay. If a recorded
    // identity no longer fits, the preview is removed even though the session's bare id is alive,
    // so the lock file outweighs the session. With no identity to check, a live server can't be
    // told from a stranger and the start is refused. Without a child, a live owner protects its
    // setup or its static preview, but not a session whose server has ended.
    const Case cases[] = {
        {"verified server of this request", Owner::recycled, Child::alive, current, Recorded::matching, Server::alive, Outcome::reused},
        {"head differing only in letter case", Owner::recycled, Child::alive, current, Recorded::matchingInOtherCase, Server::alive, Outcome::reused},
        {"verified server without a sandbox version", Owner::recycled, Child::alive, std::nullopt, Recorded::matching, Server::alive, Outcome::isolatedEnvironment},
        {"verified server of sandbox version 1", Owner::alive, Child::alive, 1, Recorded::matching, Server::alive, Outcome::isolatedEnvironment},
        {"verified server of another head", Owner::recycled, Child::alive, current, Recorded::otherHead, Server::alive, Outcome::alreadyRunning},
        {"verified server without a session", Owner::recycled, Child::alive, current, Recorded::absent, Server::none, Outcome::alreadyRunning},
        {"verified server whose session has no URL", Owner::recycled, Child::alive, current, Recorded::matching, Server::alive, Outcome::alreadyRunning, 70000},
        {"live id with another start time", Owner::recycled, Child::recycled, current, Recorded::matching, Server::alive, Outcome::removed},
        {"server recorded without identity", Owner::recycled, Child::aliveWithoutIdentity, current, Recorded::absent, Server::none, Outcome::safeRuntime},
        {"session server without a lock file", Owner::noLockFile, Child::none, current, Recorded::matching, Server::alive, Outcome::safeRuntime},
        {"ended session server without a lock file", Owner::noLockFile, Child::none, current, Recorded::matching, Server::ended, Outcome::removed},
        {"live owner setting up", Owner::alive, Child::none, current, Recorded::absent, Server::none, Outcome::alreadyRunning},
        {"static preview of a live owner", Owner::alive, Child::none, current, Recorded::matching, Server::none, Outcome::reused},
        {"static preview of a live owner, other head", Owner::alive, Child::none, current, Recorded::otherHead, Server::none, Outcome::alreadyRunning},
        {"ended server of a live owner", Owner::alive, Child::ended, current, Recorded::matching, Server::ended, Outcome::removed},
        {"owner without identity setting up", Owner::aliveWithoutIdentity, Child::none, current, Recorded::absent, Server::none, Outcome::alreadyRunning},
        {"owner without identity, ended server", Owner::aliveWithoutIdentity, Child::none, current, Recorded::matching, Server::ended, Outcome::removed},
        {"owner with another start time", Owner::recycled, Child::none, current, Recorded::matching, Server::none, Outcome::removed},
        {"owner without identity that ended", Owner::endedWithoutIdentity, Child::none, current, Recorded::absent, Server::none, Outcome::removed},
        {"unreadable lock file, no session", Owner::unreadable, Child::none, current, Recorded::absent, Server::none, Outcome::removed},
    };

    // One server serves the whole table. Nothing done for a row may end it: later rows count on it
    // being alive.
    const SleepingProcess server;
    const qint32 ended = endedProcessIdentifier();
    // The start time is arbitrary here, since no running process with this id is left to compare
    // it with.
    const LocalPreviewProcessIdentity endedIdentity{.processIdentifier = ended,
                                                    .startTimeSeconds = 1,
                                                    .startTimeMicroseconds = 0,
                                                    .userIdentifier = ::getuid()};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so nothing a previous row left or removed can influence the
        // next.
        PreviewTree tree;
        const QString root = tree.root();
        tree.seedRoot(root);

        qint32 childID = 0;
        std::optional<LocalPreviewProcessIdentity> childIdentity;
        // Turns the row's child into the id and identity for the lock file. The rows without a
        // readable lock file don't use them.
        switch (c.child) {
        case Child::none:
            break;
        case Child::alive:
            childID = server.pid();
            childIdentity = server.identity();
            break;
        case Child::recycled:
            childID = server.pid();
            childIdentity = recycled(server.identity());
            break;
        case Child::ended:
            childID = ended;
            childIdentity = endedIdentity;
            break;
        case Child::aliveWithoutIdentity:
            childID = server.pid();
            break;
        }
        // Writes the lock file last, when the child is settled. For `noLockFile` nothing is
        // written, and for `unreadable` the file exists but can't be parsed.
        switch (c.owner) {
        case Owner::noLockFile:
            break;
        case Owner::unreadable:
            writeBytes(Service::lockFilePath(root), "{not json");
            break;
        case Owner::alive:
            tree.seedLock(root, ownershipRecord(::getpid(), ownIdentity(), childID, childIdentity, c.sandboxVersion));
            break;
        case Owner::recycled:
            // The id is that of this very process, which is alive; only the shifted start time
            // says that the recorded owner is gone.
            tree.seedLock(root, ownershipRecord(::getpid(), recycled(ownIdentity()), childID, childIdentity,
                                                c.sandboxVersion));
            break;
        case Owner::aliveWithoutIdentity:
            tree.seedLock(root, ownershipRecord(::getpid(), std::nullopt, childID, childIdentity, c.sandboxVersion));
            break;
        case Owner::endedWithoutIdentity:
            tree.seedLock(root, ownershipRecord(ended, std::nullopt, childID, childIdentity, c.sandboxVersion));
            break;
        }
        // Gives the live id, the ended id or 0. The last marks a static preview, which has no
        // process of its own.
        const qint32 serverID = c.server == Server::alive ? server.pid() : c.server == Server::ended ? ended : 0;
        switch (c.recorded) {
        case Recorded::absent:
            break;
        case Recorded::matching:
            tree.seedSession(root, sessionRecord(root, serverID, headSha, c.port));
            break;
        case Recorded::matchingInOtherCase:
            tree.seedSession(root, sessionRecord(root, serverID, headSha.toUpper(), c.port));
            break;
        case Recorded::otherHead:
            // Keeps the default port; a row's own port applies only to the matching heads.
            tree.seedSession(root, sessionRecord(root, serverID, u"fedcba9876543210fedcba9876543210fedcba98"_s));
            break;
        }
        // Taken before the call, so that a refusal or a reuse can be shown to have left both files
        // byte for byte as they were.
        const QByteArray lockBefore = readBytes(Service::lockFilePath(root));
        const QByteArray sessionBefore = readBytes(Service::sessionFilePath(root));

        // Made fresh for each row: without any run of its own it can decide only from the files
        // and the processes they name.
        Service service;
        std::optional<LocalWebPreviewSession> reused;
        std::optional<LocalWebPreviewError> refused;
        try {
            reused = await(service.reusableSession(root, requestFor()));
        } catch (const LocalWebPreviewError &error) {
            // A refusal is kept as a value so that the checks below can handle it next to a reuse.
            // Another kind of exception is not caught and fails the test.
            refused = error;
        }

        switch (c.outcome) {
        case Outcome::reused:
            ASSERT_TRUE(reused.has_value());
            EXPECT_EQ(reused->url, QUrl(u"http://127.0.0.1:43123/"_s));
            EXPECT_EQ(reused->port, recordedPort);
            EXPECT_EQ(reused->checkoutURL, root + u"/checkout"_s);
            // Id 0 in the record must come back as no process, not as a process with number 0.
            EXPECT_EQ(reused->processIdentifier, serverID ? std::optional<qint32>(serverID) : std::nullopt);
            break;
        case Outcome::removed:
            EXPECT_FALSE(reused.has_value());
            // The message is evaluated only when the check fails, that is when `refused` holds an
            // error, so an empty optional isn't dereferenced.
            EXPECT_FALSE(refused.has_value()) << refused->what();
            // Both halves have to go. A lock file left beside a removed root would still be found
            // by the next start.
            EXPECT_FALSE(existsAt(root));
            EXPECT_FALSE(existsAt(Service::lockFilePath(root)));
            break;
        case Outcome::alreadyRunning:
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->kind(), Kind::previewAlreadyRunning);
            break;
        case Outcome::isolatedEnvironment:
        case Outcome::safeRuntime:
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->kind(), Kind::unavailable);
            EXPECT_EQ(refused->message(), c.outcome == Outcome::safeRuntime
                                              ? Service::safeRuntimeSentence.toString()
                                              : Service::isolatedEnvironmentSentence.toString());
            break;
        }
        if (c.outcome != Outcome::removed) {
            // Neither a refusal nor a reuse writes or removes anything.
            EXPECT_TRUE(existsAt(root + u"/index.html"_s));
            EXPECT_EQ(readBytes(Service::lockFilePath(root)), lockBefore);
            EXPECT_EQ(readBytes(Service::sessionFilePath(root)), sessionBefore);
        }
    }
}

// A repository with one commit and linked worktrees added where a test says.
class WorktreeSource final {
public:
    // The commit is needed first: a worktree is added at `HEAD`, which an empty repository can't
    // resolve.
    WorktreeSource() { m_repository.commitFile(u"index.html"_s, "<p>site</p>", u"site"_s); }

    void add(const QString &folder) const
    {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // Detached, because git refuses to check out one branch in two worktrees at once.
        m_repository.git({u"worktree"_s, u"add"_s, u"--detach"_s, folder, u"HEAD"_s});
    }
    // Asks git rather than the disk: deleting a worktree's folder by hand leaves it on the list.
    // The path is tried in two spellings, since git may print it with links resolved, while a
    // folder that is gone has no canonical path and matches only as given. The line break at the
    // end keeps a path from matching a longer one that starts with it.
    bool registers(const QString &folder) const
    {
        const QString list = QString::fromUtf8(m_repository.git({u"worktree"_s, u"list"_s, u"--porcelain"_s}));
        return list.contains(u"worktree "_s + QFileInfo(folder).canonicalFilePath() + u'\n')
            || list.contains(u"worktree "_s + folder + u'\n');
    }

private:
    testing::GitRepository m_repository;
};

TEST(WebPreviewReuseTest, StalePreviewTakesItsLinkedWorktreeOnlyWhereAStartPutsOne)
{
    // The same dead preview twice, differing only in where its recorded checkout lies.
    struct Case {
        const char *name;
        bool checkoutInTheRoot;
    };
    const Case cases[] = {{"checkout in the root", true}, {"checkout elsewhere", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreviewTree tree;
        WorktreeSource source;
        const QString root = tree.root();
        const QString checkout = c.checkoutInTheRoot ? root + u"/checkout"_s : tree.outside(u"worktree"_s);
        source.add(checkout);
        Session recorded = sessionRecord(root, endedProcessIdentifier());
        recorded.checkoutPath = checkout;
        tree.seedSession(root, recorded);
        // An ended owner and no child, together with the ended server in the session, leave
        // nothing alive that could keep the preview.
        tree.seedLock(root, ownershipRecord(endedProcessIdentifier(), std::nullopt, 0, std::nullopt));

        Service service;
        EXPECT_EQ(await(service.reusableSession(root, requestFor())), std::nullopt);

        EXPECT_FALSE(existsAt(root));
        EXPECT_FALSE(existsAt(Service::lockFilePath(root)));
        // Inside the root, the worktree must leave both the disk and git's list. Outside it,
        // folder and registration both stay although the session file names them: what a record
        // says must not lead a removal beyond the root.
        EXPECT_EQ(source.registers(checkout), !c.checkoutInTheRoot);
        EXPECT_EQ(existsAt(checkout + u"/index.html"_s), !c.checkoutInTheRoot);
    }
}

// ---- Stops

TEST(WebPreviewStopTest, StopOfATaskWithoutItsRunThrowsAndTouchesNothing)
{
    PreviewTree tree;
    const QString root = tree.root();
    tree.seedRoot(root);
    // The lock file names this live process as owner, yet that doesn't make the preview the
    // service's own; a stop goes by the run the service holds.
    tree.seedLock(root, ownershipRecord(::getpid(), ownIdentity(), 0, std::nullopt));
    Service service;

    const std::optional<LocalWebPreviewError> idle = failureOf<LocalWebPreviewError>(service.stopPreview(taskID));
    ASSERT_TRUE(idle.has_value());
    EXPECT_EQ(idle->kind(), Kind::previewNotRunning);

    const QUuid runID = QUuid::createUuid();
    // Now the service does hold a run, but for another task. Stopping the first task must fail
    // just as before and leave that run current.
    LocalWebPreviewServiceTesting::claim(service, runID, u"task-2"_s, root);
    const std::optional<LocalWebPreviewError> other = failureOf<LocalWebPreviewError>(service.stopPreview(taskID));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->kind(), Kind::previewNotRunning);
    EXPECT_EQ(LocalWebPreviewServiceTesting::activeRunID(service), runID);
    EXPECT_TRUE(service.isCurrentRun(runID));
    EXPECT_TRUE(existsAt(root + u"/index.html"_s));
    EXPECT_TRUE(existsAt(Service::lockFilePath(root)));
}

TEST(WebPreviewStopTest, StopOfAReusedPreviewSignalsItsServerOnlyWhileItsIdentityMatches)
{
    struct Case {
        const char *name;
        bool identityMatches;
        bool atAppTermination;
    };
    // Only the first and last rows may signal the server. In the middle one the id is alive but
    // its start time differs, so the process must survive while the files still go.
    const Case cases[] = {
        {"matching identity", true, false},
        {"id now of another process", false, false},
        {"matching identity, at app termination", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PreviewTree tree;
        WorktreeSource source;
        const SleepingProcess server;
        const QString root = tree.root();
        const QString checkout = root + u"/checkout"_s;
        source.add(checkout);
        tree.seedSession(root, sessionRecord(root, server.pid()));
        const LocalPreviewProcessIdentity identity =
            c.identityMatches ? server.identity() : recycled(server.identity());
        // Names the server's id and identity. This is what a stop has to compare, as the claimed
        // run below has no process object of its own.
        tree.seedLock(root, ownershipRecord(::getpid(), ownIdentity(), server.pid(), identity));

        Service service;
        const QUuid runID = QUuid::createUuid();
        // Puts the service in the state of a reused preview: it owns the run and the root but did
        // not start the server.
        LocalWebPreviewServiceTesting::claim(service, runID, taskID, root);
        LocalWebPreviewServiceTesting::setActiveCheckout(service, checkout);
        // The stop at termination is a plain call without anything to await, so the run must be
        // released and the files removed by the time it returns.
        if (c.atAppTermination)
            service.stopForAppTermination();
        else
            await(service.stopPreview(taskID));

        EXPECT_FALSE(service.hasActiveRun());
        EXPECT_FALSE(service.isCurrentRun(runID));
        // Works in both directions: a signalled server gets up to five seconds to end, while one
        // that must be spared is watched for 300 milliseconds and has to be running still.
        EXPECT_EQ(server.endsWithin(c.identityMatches ? 5000 : 300), c.identityMatches);
        // Holds for all rows: a server that can't be verified is not signalled, but the preview's
        // folder, lock file and worktree registration are removed regardless.
        EXPECT_FALSE(existsAt(root));
        EXPECT_FALSE(existsAt(Service::lockFilePath(root)));
        EXPECT_FALSE(source.registers(checkout));
    }
}

TEST(WebPreviewStopTest, StopAtAppTerminationWithoutARunOnlyCancels)
{
    PreviewTree tree;
    const QString root = tree.root();
    tree.seedRoot(root);
    tree.seedLock(root, ownershipRecord(::getpid(), ownIdentity(), 0, std::nullopt));
    Service service;

    // Without a run there is no root to clean up. The seeded preview, though its lock file names
    // this process as owner, must not be mistaken for one.
    service.stopForAppTermination();

    EXPECT_FALSE(service.hasActiveRun());
    EXPECT_TRUE(existsAt(root + u"/index.html"_s));
    EXPECT_TRUE(existsAt(Service::lockFilePath(root)));
}

// ---- Recovery

TEST(WebPreviewRecoveryTest, RemovesTheRemainsOfDeadPreviewsAndKeepsLiveOnes)
{
    // The whole scene is seeded first and then recovered in a single pass, so live and dead
    // previews lie side by side and removing one must not harm its neighbours.
    PreviewTree tree;
    WorktreeSource source;
    const SleepingProcess server;
    const qint32 ended = endedProcessIdentifier();
    const LocalPreviewProcessIdentity endedIdentity{.processIdentifier = ended,
                                                    .startTimeSeconds = 1,
                                                    .startTimeMicroseconds = 0,
                                                    .userIdentifier = ::getuid()};
    const QString site = u"corvane-test-site"_s;
    // Every numbered preview shares one repository folder, which therefore has to survive as long
    // as any of them is kept.
    const auto at = [&](const QString &key) { return tree.root(site, key); };

    // Dead: ended server and owner; its linked worktree goes with it.
    tree.seedRoot(at(u"pr-1"_s));
    source.add(at(u"pr-1"_s) + u"/checkout"_s);
    tree.seedSession(at(u"pr-1"_s), sessionRecord(at(u"pr-1"_s), ended));
    // Owner and child are both ended, so neither the lock file nor the session names anything
    // alive.
    tree.seedLock(at(u"pr-1"_s), ownershipRecord(ended, std::nullopt, ended, endedIdentity));
    // Live: a verified server.
    tree.seedRoot(at(u"pr-2"_s));
    tree.seedSession(at(u"pr-2"_s), sessionRecord(at(u"pr-2"_s), server.pid()));
    // The owner has ended, but the child's id and start time both match a running process. That
    // alone keeps the folder and the lock file.
    tree.seedLock(at(u"pr-2"_s), ownershipRecord(ended, std::nullopt, server.pid(), server.identity()));
    // Live by the session's probe; its unreadable lock file still goes.
    tree.seedRoot(at(u"pr-3"_s));
    tree.seedSession(at(u"pr-3"_s), sessionRecord(at(u"pr-3"_s), server.pid()));
    writeBytes(Service::lockFilePath(at(u"pr-3"_s)), "{not json");
    // Lock files without a folder: dead child and owner; live child; no
    // child and a live owner.
    tree.seedLock(at(u"pr-4"_s), ownershipRecord(ended, std::nullopt, ended, endedIdentity));
    tree.seedLock(at(u"pr-5"_s), ownershipRecord(ended, std::nullopt, server.pid(), server.identity()));
    // An owner with no child yet looks like a start in progress whose root hasn't been made, so
    // the lock file must stay.
    tree.seedLock(at(u"pr-6"_s), ownershipRecord(::getpid(), ownIdentity(), 0, std::nullopt));
    // No lock file and an ended session server.
    tree.seedRoot(at(u"pr-7"_s));
    // With no lock file to consult, the session's process id is all there is to judge by.
    tree.seedSession(at(u"pr-7"_s), sessionRecord(at(u"pr-7"_s), ended));
    // The recorded child's id now belongs to another process: dead, though
    // its owner lives.
    tree.seedRoot(at(u"pr-8"_s));
    tree.seedLock(at(u"pr-8"_s), ownershipRecord(::getpid(), ownIdentity(), server.pid(), recycled(server.identity())));
    // A server recorded without identity is kept while its group lives.
    tree.seedRoot(at(u"pr-9"_s));
    tree.seedLock(at(u"pr-9"_s), ownershipRecord(ended, std::nullopt, server.pid(), std::nullopt));
    // A link among the roots is neither followed nor taken for a preview.
    tree.seedRoot(tree.outside(u"linked-root"_s));
    // The folder behind the link has no lock file and no session. If the link were followed, it
    // would look like a dead preview and be emptied.
    ASSERT_TRUE(QFile::link(tree.outside(u"linked-root"_s), at(u"pr-10"_s)));

    // A repository folder left empty goes.
    tree.seedRoot(tree.root(u"emptied"_s, u"pr-1"_s));
    // Hidden entries and links in the previews folder are no repository
    // folders.
    tree.seedRoot(tree.root(u".hidden"_s, u"pr-1"_s));
    tree.seedRoot(tree.outside(u"linked-repository/pr-1"_s));
    // The same trap one level higher: the link stands where a repository folder would, and a
    // dead-looking root lies behind it.
    ASSERT_TRUE(QFile::link(tree.outside(u"linked-repository"_s), tree.previews() + u"/linked"_s));

    Service service;
    await(service.recoverStaleSessions(tree.previews()));

    // `kept` says whether the path must still exist after the pass. For a kept root the marker
    // file is checked instead of the folder, so a root that was emptied doesn't count as kept.
    struct Expectation {
        QString path;
        bool kept;
    };
    // Folder and lock file are judged separately, as `pr-3` shows: its folder stays while its lock
    // file goes. For `pr-10` both the link itself and the file behind it are checked.
    const Expectation expectations[] = {
        {at(u"pr-1"_s), false},
        {Service::lockFilePath(at(u"pr-1"_s)), false},
        {at(u"pr-2"_s) + u"/index.html"_s, true},
        {Service::lockFilePath(at(u"pr-2"_s)), true},
        {at(u"pr-3"_s) + u"/index.html"_s, true},
        {Service::lockFilePath(at(u"pr-3"_s)), false},
        {Service::lockFilePath(at(u"pr-4"_s)), false},
        {Service::lockFilePath(at(u"pr-5"_s)), true},
        {Service::lockFilePath(at(u"pr-6"_s)), true},
        {at(u"pr-7"_s), false},
        {at(u"pr-8"_s), false},
        {Service::lockFilePath(at(u"pr-8"_s)), false},
        {at(u"pr-9"_s) + u"/index.html"_s, true},
        {Service::lockFilePath(at(u"pr-9"_s)), true},
        {at(u"pr-10"_s), true},
        {tree.outside(u"linked-root/index.html"_s), true},
        {tree.previews() + u"/emptied"_s, false},
        {tree.root(u".hidden"_s, u"pr-1"_s) + u"/index.html"_s, true},
        {tree.outside(u"linked-repository/pr-1/index.html"_s), true},
    };
    // Checks every path even after a failure and names the one that is wrong.
    for (const Expectation &e : expectations)
        EXPECT_EQ(existsAt(e.path), e.kept) << e.path.toStdString();
    // Removing the folder is not enough: git must have forgotten the worktree as well.
    EXPECT_FALSE(source.registers(at(u"pr-1"_s) + u"/checkout"_s));
}

TEST(WebPreviewRecoveryTest, MissingPreviewsFolderIsNoFailure)
{
    PreviewTree tree;
    Service service;
    await(service.recoverStaleSessions(tree.previews()));
    // Without an argument the service picks the folder itself. The call only has to finish without
    // throwing, whatever that folder holds.
    await(service.recoverStaleSessions());
    // Looking for stale previews must not create the folder it looks in.
    EXPECT_FALSE(existsAt(tree.previews()));
}

// ---- Two services

// The data folder's web previews and logs of the test's repository, removed
// before and after.
class WebPreviewSharedFolderTest : public ::testing::Test {
protected:
    // Clearing beforehand covers the remains of a run that was cut short and never reached its
    // teardown.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    static void clear()
    {
        // This test can't use a temporary tree, because a real start derives its root from the
        // data folder. Only the folders of the made-up repository are deleted there; other
        // repositories' previews and logs stay.
        const QString support = LocalPullRequestCheckoutService::applicationSupportPath();
        QDir(support + u"/Previews/Web/corvane-test-site"_s).removeRecursively();
        QDir(support + u"/PreviewLogs/Web/corvane-test-site"_s).removeRecursively();
    }
};

TEST_F(WebPreviewSharedFolderTest, SecondServiceReusesAReadyPreviewAndIsRefusedWhileItsOwnerSetsUp)
{
    testing::GitRepository repository;
    repository.commitFile(u"index.html"_s, "<p>site</p>", u"site"_s);
    repository.setOrigin(u"https://github.com/corvane-test/site.git"_s);
    // The request must name a commit that really exists, since this start checks it out. The
    // made-up head used elsewhere would not do.
    LocalWebPreviewRequest request = requestFor(repository.revision());
    request.sourceRepository = repository.path();
    request.dependencySourceRepository = repository.path();
    request.pullRequestNumber = 0;
    // Asked of the service rather than assembled here, so the test watches the same folder a start
    // will use.
    const QString root = Service::previewRoot(request);

    LocalWebPreviewNotifications notifications;
    Service owner({}, {}, &notifications);
    Service second({}, {}, &notifications);

    // The owner's start runs until it waits for its checkout: it owns the
    // root by then, with no server and no session.
    QCoro::Task<LocalWebPreviewSession> starting = owner.start(request, std::nullopt, {});
    // The lock file is the sign that the owner has claimed the root. Trying the second start
    // earlier could find nothing claimed and go ahead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return existsAt(Service::lockFilePath(root)); }, 5000));
    const std::optional<LocalWebPreviewError> refused =
        failureOf<LocalWebPreviewError>(second.start(request, std::nullopt, {}));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), Kind::previewAlreadyRunning);
    // The refusal must leave no half-made claim behind, or the second service would believe it was
    // running this preview.
    EXPECT_FALSE(second.hasActiveRun());

    // Lets the owner's start finish. By then the session file must be written, as it is what the
    // second service reads in order to reuse the preview.
    const LocalWebPreviewSession ready = await(std::move(starting));
    ASSERT_TRUE(existsAt(Service::sessionFilePath(root)));

    QList<LocalWebPreviewPhase> phases;
    const LocalWebPreviewSession reused =
        await(second.start(request, std::nullopt, [&phases](LocalWebPreviewPhase phase) { phases.append(phase); }));
    // Built from the port with the loopback address, the same form in which a session file is read
    // back.
    EXPECT_EQ(reused.url, QUrl(u"http://127.0.0.1:"_s + QString::number(ready.port) + u"/"_s));
    EXPECT_EQ(reused.port, ready.port);
    EXPECT_EQ(reused.processIdentifier, std::nullopt);
    EXPECT_EQ(reused.checkoutURL, ready.checkoutURL);
    // A reuse reports `preparing` and nothing further: no server is started, so a caller must not
    // wait for later phases to learn that the preview is up; the returned session tells it.
    EXPECT_EQ(phases, QList<LocalWebPreviewPhase>{LocalWebPreviewPhase::preparing});
    // A reuse claims the service just as a start of its own does. Without that claim the stop
    // below would throw that no preview is running.
    EXPECT_TRUE(second.hasActiveRun());
    EXPECT_EQ(second.activeTaskID(), taskID);

    // The reusing service's stop removes what the reuse recorded.
    await(second.stopPreview(taskID));
    EXPECT_FALSE(existsAt(root));
    EXPECT_FALSE(existsAt(Service::lockFilePath(root)));
    // The files are already gone, yet the owner still holds its run and its static server. Its
    // stop has to cope with the missing files and end that server.
    await(owner.stopPreview(taskID));
    EXPECT_FALSE(owner.hasActiveRun());
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, quint16(ready.port));
    // A refused connection shows that the listening socket was really closed and the run was not
    // merely forgotten.
    EXPECT_FALSE(client.waitForConnected(2000)) << "the owner's static server still serves";
}

} // namespace
} // namespace corvane
