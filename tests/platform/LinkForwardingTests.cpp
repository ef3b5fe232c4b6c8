/*
 * Tests both ends of the hand-over of links from a second launch to the running instance: where
 * the socket lives, what the server accepts, and who owns the socket and lock when instances
 * compete or crash. The other end is a helper program, run either as a client through runHelper or
 * as a server through ServingHelper. A server living in this process answers only while this
 * thread's event loop runs, so runHelper waits with the loop going. Tests that call forward()
 * directly, which blocks this thread, have their server in the helper or none at all. Received
 * links and activations are recorded by signal spies created before anything is sent.
 */
#include "platform/linux/LinkForwarding.h"
#include "support/Printers.h"
#include "support/TestEnvironment.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const QString helperProgram = QStringLiteral(CORVANE_LINK_FORWARDING_HELPER);
// Limits each single wait, not a whole test, so a helper that hangs becomes a failure instead of a
// stuck run.
constexpr int processTimeoutMs = 20000;

// Uses lstat, so a symbolic link is reported as itself and not as its target. The result keeps the
// file type bits, which S_ISSOCK needs and permission checks must mask off. A missing path gives
// 0, which matches no expected mode.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode;
}

// Hex carries NUL, newline and non-ASCII bytes intact through a command line argument; the helper
// decodes it again.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// A running instance in a process of its own.
class ServingHelper final {
public:
    explicit ServingHelper(const QString &socketPath)
    {
        m_process.setProgram(helperProgram);
        m_process.setArguments({QStringLiteral("serve"), socketPath});
        m_process.start();
    }
    ~ServingHelper()
    {
        // A serving helper runs its event loop until it is killed. After crash(), or when it could
        // not listen, it has already ended and there is nothing to do.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(processTimeoutMs);
        }
    }
    ServingHelper(const ServingHelper &) = delete;
    ServingHelper &operator=(const ServingHelper &) = delete;

    // The next line it prints.
    QString nextLine()
    {
        // Output arrives in pieces of any size, so it waits until a whole line is there. A timeout
        // or the end of the process gives a null string, which fails the caller's comparison.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(processTimeoutMs))
                return {};
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    // Ends it as a crash would: no chance to remove its socket or lock.
    void crash()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        // Reaped, so that its process id no longer counts as running.
        m_process.waitForFinished(processTimeoutMs);
    }

private:
    QProcess m_process;
};

class LinkForwardingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<QString> path = LinkForwarding::socketPath();
        // A fatal failure in SetUp skips the test body, so the tests can rely on socketPath being
        // set.
        ASSERT_TRUE(path);
        socketPath = *path;
    }

    // Runs the helper to its end while this thread's event loop goes on, so
    // that a server living here can answer it; its lines of output.
    static QStringList runHelper(const QStringList &arguments)
    {
        QProcess process;
        process.setProgram(helperProgram);
        process.setArguments(arguments);
        process.start();
        // A blocking waitForFinished would stop this thread's event loop, and a server in this
        // process could then never reply to the helper.
        const bool finished = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; },
                                              processTimeoutMs);
        EXPECT_TRUE(finished) << "the helper did not finish";
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        // The helper ends each line with a newline, so the split leaves an empty last piece, which
        // is dropped. A newline inside a reply is printed by the helper as a backslash and an n,
        // which is why tests expect "reply:ok\\n" on one line.
        return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    QStringList send(const QString &link) { return runHelper({QStringLiteral("send"), socketPath, link}); }
    QStringList sendRaw(const QByteArray &bytes, bool byteByByte = false)
    {
        QStringList arguments{QStringLiteral("send-raw"), socketPath, hex(bytes)};
        if (byteByByte)
            arguments.append(QStringLiteral("--byte-by-byte"));
        return runHelper(arguments);
    }

    // Each spy entry is one emission, with the link as its first argument. The encoded form keeps
    // escapes such as %20 visible to the comparison.
    static QStringList receivedLinks(const QSignalSpy &spy)
    {
        QStringList links;
        for (const QList<QVariant> &arguments : spy)
            links.append(QString::fromUtf8(arguments.at(0).toUrl().toEncoded()));
        return links;
    }

    QString socketPath;
};

TEST_F(LinkForwardingTest, NamesTheSocketAfterTheAppAndTheUserInsideTheRuntimeFolder)
{
    const QString uid = QString::number(::geteuid());
    // With user id 1000 the name is corvane-1000.links, so users who share a folder still get
    // different sockets.
    EXPECT_EQ(socketPath, TestEnvironment::runtimePath() + QStringLiteral("/corvane-") + uid + QStringLiteral(".links"));
    EXPECT_EQ(LinkForwarding::socketPath(QStringLiteral("other")),
              TestEnvironment::runtimePath() + QStringLiteral("/other-") + uid + QStringLiteral(".links"));
}

TEST_F(LinkForwardingTest, FallsBackToAFolderOfItsOwnWhenTheRuntimeFolderIsMissingOrOpenToOthers)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString openFolder = scratch.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(openFolder));
    ASSERT_EQ(::chmod(QFile::encodeName(openFolder).constData(), 0755), 0);
    // The target is the runtime folder that the test above sees accepted, so the link alone is
    // what rules this value out.
    const QString linkToPrivate = scratch.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(TestEnvironment::runtimePath(), linkToPrivate));

    const std::optional<QString> runtimeValues[] = {std::nullopt, QString(), QStringLiteral("relative/runtime"),
                                                    openFolder, linkToPrivate,
                                                    scratch.filePath(QStringLiteral("missing"))};
    for (const std::optional<QString> &runtime : runtimeValues) {
        SCOPED_TRACE(runtime.value_or(QStringLiteral("<unset>")).toStdString());
        // A new TMPDIR for each value means the fallback folder does not exist yet, and its mode
        // shows how it was created and not what an earlier round left.
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        const ScopedVariable tmpdir("TMPDIR", temporary.path());
        const ScopedVariable xdgRuntime("XDG_RUNTIME_DIR", runtime);

        const QString folder = temporary.filePath(QStringLiteral("corvane-runtime-") + QString::number(::geteuid()));
        EXPECT_EQ(LinkForwarding::socketPath(),
                  folder + QStringLiteral("/corvane-") + QString::number(::geteuid()) + QStringLiteral(".links"));
        // The mask drops the file type: a folder's 040700 becomes 0700. Setuid, setgid and sticky
        // bits stay in the comparison and must be clear.
        EXPECT_EQ(modeOf(folder) & 07777, mode_t(0700));
    }
}

TEST_F(LinkForwardingTest, NarrowsItsOwnFallbackFolderButRefusesOneItDoesNotOwnOutright)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const ScopedVariable tmpdir("TMPDIR", temporary.path());
    const ScopedVariable xdgRuntime("XDG_RUNTIME_DIR", std::nullopt);
    const QString folder = temporary.filePath(QStringLiteral("corvane-runtime-") + QString::number(::geteuid()));

    // Its own folder, left open by mistake, is closed and used.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    EXPECT_TRUE(LinkForwarding::socketPath());
    // Asking for the path is enough to narrow the folder from 0777 to 0700; no server has to
    // listen first.
    EXPECT_EQ(modeOf(folder) & 07777, mode_t(0700));
    ASSERT_TRUE(QDir(folder).removeRecursively());

    // A symbolic link, even to a private folder, could be swapped under it.
    ASSERT_TRUE(QFile::link(TestEnvironment::runtimePath(), folder));
    EXPECT_EQ(LinkForwarding::socketPath(), std::nullopt);
    // Removes the link itself and leaves the runtime folder it points to, which a recursive
    // removal through the link would empty.
    ASSERT_TRUE(QFile::remove(folder));

    // A plain file in its place.
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(LinkForwarding::socketPath(), std::nullopt);
    ASSERT_TRUE(QFile::remove(folder));

    if (::geteuid() == 0) {
        // Someone else's folder (root can make one to test with).
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        // The mode is the one a good folder has, so only the foreign owner can be the reason for
        // the refusal.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        EXPECT_EQ(LinkForwarding::socketPath(), std::nullopt);
    }
}

TEST_F(LinkForwardingTest, DeliversEachLinkOfASecondLaunchExactlyOnce)
{
    SingleInstanceLinkServer server(socketPath);
    ASSERT_EQ(server.listen(), SingleInstanceLinkServer::ListenResult::listening) << server.errorString().toStdString();
    // On Linux, connecting to a socket file takes write permission on it, so 0700 keeps other
    // ordinary users out before any check of the peer.
    EXPECT_EQ(modeOf(socketPath) & 0777, mode_t(0700));
    QSignalSpy links(&server, &SingleInstanceLinkServer::linkReceived);

    EXPECT_THAT(send(QStringLiteral("corvane://auth/confirmed?code=abc%20def")), ElementsAre(u"delivered"));
    EXPECT_THAT(send(QStringLiteral("CORVANE://GitHub/Connected")), ElementsAre(u"delivered"));
    EXPECT_THAT(send(QStringLiteral("https://corvane.example/invite/tok-123")), ElementsAre(u"delivered"));
    // Written one byte at a time: still one link, handed on once.
    EXPECT_THAT(sendRaw(QByteArrayLiteral("corvane://billing/success\n"), true),
                ElementsAre(u"connected", u"reply:ok\\n"));
    // Whatever follows the first line is not a second link, in one write or
    // trickling in after it.
    EXPECT_THAT(sendRaw(QByteArrayLiteral("corvane://integration\ncorvane://github/connected\n")),
                ElementsAre(u"connected", u"reply:ok\\n"));
    // Here the rest trickles in after the first newline, when the server may already have
    // answered, and must be ignored all the same.
    EXPECT_THAT(sendRaw(QByteArrayLiteral("corvane://integration\ncorvane://github/error\n"), true),
                ElementsAre(u"connected", u"reply:ok\\n"));

    QTest::qWait(0);
    EXPECT_THAT(receivedLinks(links),
                ElementsAre(u"corvane://auth/confirmed?code=abc%20def", u"corvane://github/Connected",
                            u"https://corvane.example/invite/tok-123", u"corvane://billing/success",
                            u"corvane://integration", u"corvane://integration"));
}

TEST_F(LinkForwardingTest, DropsAMessageOfAForeignSchemeOrBeyondTheSizeLimit)
{
    SingleInstanceLinkServer server(socketPath);
    ASSERT_EQ(server.listen(), SingleInstanceLinkServer::ListenResult::listening) << server.errorString().toStdString();
    QSignalSpy links(&server, &SingleInstanceLinkServer::linkReceived);
    // Watched as well, because a refused message must not pass for the empty one that asks for
    // activation.
    QSignalSpy activations(&server, &SingleInstanceLinkServer::activationRequested);

    // "corvane://x/" and padding: a message of exactly `size` bytes with its newline.
    const auto linkOfSize = [](qsizetype size) {
        // The start has 12 bytes and the newline takes 1, so a size of 100 gets 87 bytes of
        // padding.
        const QByteArray start = QByteArrayLiteral("corvane://x/");
        return start + QByteArray(size - start.size() - 1, 'a') + '\n';
    };
    struct Case {
        const char *name;
        QByteArray message;
        bool accepted;
    };
    // The NUL case needs its length of 18, or the literal would end at the NUL. The long message
    // without a newline must be refused without waiting for a line end. The last two sizes fix the
    // limit as inclusive, with the newline counted.
    const Case cases[] = {
        {"plain http", QByteArrayLiteral("http://corvane.example/invite/tok\n"), false},
        {"a file", QByteArrayLiteral("file:///etc/passwd\n"), false},
        {"script", QByteArrayLiteral("javascript:alert(1)\n"), false},
        {"https without a host", QByteArrayLiteral("https:///invite/tok\n"), false},
        {"no scheme", QByteArrayLiteral("/invite/tok\n"), false},
        {"a space", QByteArrayLiteral("corvane://a b\n"), false},
        {"a carriage return", QByteArrayLiteral("corvane://github/connected\r\n"), false},
        {"bytes beyond ASCII", QByteArrayLiteral("corvane://github/\xc3\xa9\n"), false},
        {"a NUL", QByteArray("corvane://git\0hub\n", 18), false},
        {"one byte over the limit", linkOfSize(LinkForwarding::maximumMessageSize + 1), false},
        {"far over the limit, no newline", QByteArray(3 * LinkForwarding::maximumMessageSize, 'a'), false},
        {"exactly the limit", linkOfSize(LinkForwarding::maximumMessageSize), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so the count below is that case's own. The activations are left to
        // add up and are checked once after the loop.
        links.clear();
        EXPECT_THAT(sendRaw(c.message), ElementsAre(u"connected", c.accepted ? u"reply:ok\\n" : u"reply:refused\\n"));
        QTest::qWait(0);
        EXPECT_EQ(links.size(), c.accepted ? 1 : 0);
    }
    EXPECT_EQ(activations.size(), 0);

    // The sending side refuses such links before it connects.
    EXPECT_THAT(send(QStringLiteral("http://corvane.example/invite/tok")), ElementsAre(u"refused"));
    // Trimming takes the newline off, which leaves exactly maximumMessageSize bytes. The link is
    // still refused, since the newline that ends a message would put it one byte over.
    EXPECT_THAT(send(QString::fromLatin1(linkOfSize(LinkForwarding::maximumMessageSize + 1).trimmed())),
                ElementsAre(u"refused"));
}

TEST_F(LinkForwardingTest, AnEmptyMessageAsksTheRunningInstanceToComeForward)
{
    SingleInstanceLinkServer server(socketPath);
    ASSERT_EQ(server.listen(), SingleInstanceLinkServer::ListenResult::listening) << server.errorString().toStdString();
    QSignalSpy links(&server, &SingleInstanceLinkServer::linkReceived);
    QSignalSpy activations(&server, &SingleInstanceLinkServer::activationRequested);

    // The helper passes no link at all to forward(), and the server must report this as an
    // activation and not as an empty link.
    EXPECT_THAT(runHelper({QStringLiteral("activate"), socketPath}), ElementsAre(u"delivered"));
    QTest::qWait(0);
    EXPECT_EQ(activations.size(), 1);
    EXPECT_EQ(links.size(), 0);
}

TEST_F(LinkForwardingTest, ASecondServerOnTheSameNameFailsCleanlyAndTheFirstKeepsServing)
{
    // Runs in its own process because forward() is called from this thread below, and a server
    // living here could not answer meanwhile.
    ServingHelper first(socketPath);
    // Reading this line first makes sure the socket and lock are taken before the second server
    // tries.
    ASSERT_EQ(first.nextLine(), u"listening");

    {
        SingleInstanceLinkServer second(socketPath);
        EXPECT_EQ(second.listen(), SingleInstanceLinkServer::ListenResult::anotherInstanceRuns);
        EXPECT_FALSE(second.isListening());
        // Finding another instance is a normal result and not an error, so there is no error text,
        // unlike with ListenResult::failed.
        EXPECT_TRUE(second.errorString().isEmpty());
    }
    // Gone again, the second took neither the socket nor the lock with it.
    EXPECT_EQ(LinkForwarding::forward(socketPath, QUrl(QStringLiteral("corvane://billing/success"))),
              LinkForwarding::Outcome::delivered);
    EXPECT_EQ(first.nextLine(), u"link:corvane://billing/success");
    EXPECT_THAT(runHelper({QStringLiteral("serve"), socketPath}), ElementsAre(u"anotherInstanceRuns"));
}

TEST_F(LinkForwardingTest, TakesOverTheSocketAndLockOfACrashedInstance)
{
    {
        ServingHelper crashed(socketPath);
        ASSERT_EQ(crashed.nextLine(), u"listening");
        crashed.crash();
    }
    // Shows that the crash really left both files behind; otherwise the takeover below would prove
    // nothing.
    ASSERT_TRUE(S_ISSOCK(modeOf(socketPath)));
    ASSERT_TRUE(QFileInfo::exists(socketPath + QStringLiteral(".lock")));
    // A socket file without a listener counts as no running instance and not as a failure, so a
    // second launch can go on to become the first.
    EXPECT_EQ(LinkForwarding::forward(socketPath, QUrl(QStringLiteral("corvane://billing/success"))),
              LinkForwarding::Outcome::noRunningInstance);

    SingleInstanceLinkServer server(socketPath);
    ASSERT_EQ(server.listen(), SingleInstanceLinkServer::ListenResult::listening) << server.errorString().toStdString();
    QSignalSpy links(&server, &SingleInstanceLinkServer::linkReceived);
    EXPECT_THAT(send(QStringLiteral("corvane://billing/success")), ElementsAre(u"delivered"));
    QTest::qWait(0);
    EXPECT_THAT(receivedLinks(links), ElementsAre(u"corvane://billing/success"));
}

TEST_F(LinkForwardingTest, LeavesAFileThatIsNotASocketAlone)
{
    QFile file(socketPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    SingleInstanceLinkServer server(socketPath);
    EXPECT_EQ(server.listen(), SingleInstanceLinkServer::ListenResult::failed);
    EXPECT_FALSE(server.errorString().isEmpty());
    // Opened again only after listen() has failed, to show that the content survived and the path
    // was not cleared as a stale socket would be.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "keep me");
    // A failed listen must not leave a lock behind.
    EXPECT_FALSE(QFileInfo::exists(socketPath + QStringLiteral(".lock")));
}

TEST_F(LinkForwardingTest, ASecondLaunchWithNobodyListeningSaysSo)
{
    EXPECT_EQ(LinkForwarding::forward(socketPath, QUrl(QStringLiteral("corvane://billing/success"))),
              LinkForwarding::Outcome::noRunningInstance);
    EXPECT_EQ(LinkForwarding::forward(socketPath, std::nullopt), LinkForwarding::Outcome::noRunningInstance);
}

TEST_F(LinkForwardingTest, RefusesAPeerOfAnotherUserThatGetsPastTheSocketMode)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    SingleInstanceLinkServer server(socketPath);
    ASSERT_EQ(server.listen(), SingleInstanceLinkServer::ListenResult::listening) << server.errorString().toStdString();
    QSignalSpy links(&server, &SingleInstanceLinkServer::linkReceived);

    const QStringList lines = runHelper({QStringLiteral("send-raw-as-other-user"), socketPath,
                                         hex(QByteArrayLiteral("corvane://billing/success\n"))});
    // Even root may be unable to switch user or keep the capability, for example in a restricted
    // container. The helper then prints this one word without connecting.
    if (lines == QStringList{QStringLiteral("unsupported")})
        GTEST_SKIP() << "cannot change user while keeping the right to pass file modes here";
    // It reached the socket, and the server hung up without an answer.
    EXPECT_THAT(lines, ElementsAre(u"connected", u"reply:"));
    QTest::qWait(0);
    EXPECT_THAT(receivedLinks(links), IsEmpty());
}

} // namespace
