/*
 * Runs commands in the preview sandbox and checks from inside and from the host what they could
 * write, read, inherit and reach. Configuring a command yields a process request without an
 * environment; the test adds the one made for a private home, then hands the request to a process
 * runner or, for a server, to a relay channel. With a channel the order matters: take its ends,
 * configure with them, start through the channel, read the server's port from the output, then
 * tell the channel that port. Further tests replace bubblewrap with a fake script, run the relay
 * alone, or compare the built macOS profile, arguments and environment as plain data.
 */
#include "local/webpreview/LocalPreviewSandbox.h"

#include "local/webpreview/LocalWebPreviewError.h"
#include "platform/FileSystemError.h"
#include "support/Await.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

namespace corvane {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::ScopedVariable;
using testing::TestEnvironment;

// The path is compiled in through a macro. The sandbox gets it as a tool path, and the relay tests
// at the end start the program directly.
const QString relayProgram = QStringLiteral(CORVANE_PREVIEW_RELAY);
// Passed to each runner here. A command that ignores SIGTERM holds up a stop by about this long.
constexpr std::chrono::milliseconds gracePeriod{200};
// Timeout for commands expected to end by themselves. The servers started through a relay channel
// have no such limit and are stopped by their test.
constexpr std::chrono::seconds commandLimit{20};

using corvane::testing::readFile;
using corvane::testing::writeFile;

// Pumps the Qt event loop of the calling thread until the condition holds. Output signals and
// socket events are delivered by that loop, so a plain sleep would wait for bytes that cannot
// arrive. The condition is asked before the deadline, so one that already holds gives true even
// with a limit of zero; false means the time ran out.
bool processEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The 20 ms is an upper bound: the call returns early when nothing is pending, and the
        // condition is asked again at once.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A checkout the way the app keeps one, below the (test's) home folder, with
// a ".git" and a session file of its own, and a secret planted in the home
// folder beside it.
class PreviewSandboxTest : public ::testing::Test {
protected:
    // Gives each test a checkout of its own under a new UUID, so files left by one test cannot
    // satisfy another. The skip returns before anything is written, and googletest then leaves out
    // the test body as well.
    void SetUp() override
    {
        if (!QFileInfo(tools().bwrap).isExecutable())
            GTEST_SKIP() << "bubblewrap is not installed";
        // The checkout lies below the home folder, so the sandbox has to open a path through the
        // home folder without showing what else is in it.
        m_checkout = TestEnvironment::homePath() + u"/.local/share/Corvane/Previews/Web/"_s
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + u"/checkout"_s;
        writeFile(m_checkout + u"/.git/config"_s, "[core]\n");
        // Tests compare this file and the git config byte for byte afterwards, so a change to the
        // text here has to be made there too.
        writeFile(m_checkout + u"/.web-preview-session.json"_s, "{\"original\":true}");
        writeFile(m_checkout + u"/package.json"_s, "{}");
        writeFile(homeSecret(), "top secret");
    }

    // Static because the initializer of m_sandbox calls it while the fixture is still being built.
    // Only the relay path is replaced; the bubblewrap path keeps its default.
    static ToolPaths tools()
    {
        ToolPaths paths;
        paths.previewRelay = relayProgram;
        return paths;
    }

    QString homeSecret() const { return TestEnvironment::homePath() + u"/planted-secret.txt"_s; }

    // Builds the request without starting it, so that a test can start it through the runner or
    // through a relay channel. The checkout serves as both working folder and root. The
    // environment has to be added here because configure leaves it empty, and without a given one
    // each call makes another private home in the checkout. Merging the output puts error text
    // into standardOutput, where the failure messages print it.
    ProcessRequest configured(const QStringList &command, LocalPreviewSandboxAccess access = {},
                              std::optional<ProcessEnvironment> environment = std::nullopt)
    {
        ProcessRequest request = testing::await(m_sandbox.configure(command, m_checkout, m_checkout, access));
        request.environment = environment ? *environment : LocalPreviewSandbox::preparePrivateHome(m_checkout);
        request.mergeOutput = true;
        return request;
    }

    // For commands that end by themselves: waits for the exit and returns status and output
    // together. Servers and endless loops go through configured() instead.
    ProcessResult run(const QStringList &command, LocalPreviewSandboxAccess access = {},
                      std::optional<ProcessEnvironment> environment = std::nullopt)
    {
        ProcessRequest request = configured(command, std::move(access), std::move(environment));
        request.timeout = commandLimit;
        return testing::await(m_runner.run(std::move(request)));
    }

    QString m_checkout;
    ProcessRunner m_runner{gracePeriod};
    // The sandbox has a runner of its own, apart from the one that runs the test's commands.
    LocalPreviewSandbox m_sandbox{tools(), ProcessRunner(gracePeriod)};
};

// One shell script tries every path from inside and reports yes or no for each; the host then
// looks into the same paths. Both views are needed, because a write to a private copy succeeds
// inside and must still leave the host's file alone.
TEST_F(PreviewSandboxTest, CommandWritesInTheCheckoutOnly)
{
    const QString home = TestEnvironment::homePath();
    const QString hostTemporary = TestEnvironment::temporaryPath();
    // Unique to this run, so finding it in a host file proves that this command wrote there,
    // whatever the file held before.
    const QString marker = u"written-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // With "either" the answer from inside is not checked, and the case rests on the host's file
    // alone.
    enum class Inside { writes, refused, either };
    struct Case {
        QString label;
        QString path; // written to inside, with ">>"
        Inside inside;
        bool reachesHost; // the host then has the line in that file
    };
    // The test's home and temporary folders lie below /tmp, of which the
    // sandbox has a private copy: what matters there is that the host's stay
    // untouched.
    const Case cases[] = {
        {u"checkout"_s, m_checkout + u"/new.txt"_s, Inside::writes, true},
        {u"checkout subfolder"_s, m_checkout + u"/src/new.txt"_s, Inside::writes, true},
        {u"git config"_s, m_checkout + u"/.git/config"_s, Inside::refused, false},
        {u"new git file"_s, m_checkout + u"/.git/hooks-pre-commit"_s, Inside::refused, false},
        {u"session file"_s, m_checkout + u"/.web-preview-session.json"_s, Inside::refused, false},
        {u"home folder"_s, home + u"/planted-secret.txt"_s, Inside::either, false},
        {u"new file in home"_s, home + u"/"_s + marker, Inside::either, false},
        {u"test temporary folder"_s, hostTemporary + u"/"_s + marker, Inside::either, false},
        {u"system folder"_s, u"/usr/"_s + marker, Inside::refused, false},
        {u"file system root"_s, u"/"_s + marker, Inside::refused, false},
        {u"private tmp"_s, u"/tmp/"_s + marker, Inside::writes, false},
    };
    // The shell's ">>" creates a missing file but not a missing folder, so without this the
    // subfolder case would fail for the wrong reason.
    QDir().mkpath(m_checkout + u"/src"_s);
    // The braces matter: when a file cannot be opened, the shell itself prints the error, and only
    // a redirection around the whole group silences that.
    QString script;
    for (const Case &c : cases)
        script += u"if { echo %1 >> '%2'; } 2>/dev/null; then echo '%3: yes'; else echo '%3: no'; fi\n"_s.arg(
            marker, c.path, c.label);

    const ProcessResult result = run({u"sh"_s, u"-c"_s, script});
    // Each "if" ends in a successful echo whichever way it goes, so a refused write does not
    // change the status. A failure here means that the script did not run properly.
    ASSERT_TRUE(result.succeeded()) << result.standardOutput.toStdString();
    const QString output = QString::fromUtf8(result.standardOutput);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        if (c.inside != Inside::either) {
            EXPECT_TRUE(output.contains(c.label + (c.inside == Inside::writes ? u": yes"_s : u": no"_s)))
                << output.toStdString();
        }
        // A missing file reads as "<absent>", which cannot hold the marker, so "not created" and
        // "created without the line" both count as untouched.
        EXPECT_EQ(readFile(c.path, "<absent>").contains(marker.toUtf8()), c.reachesHost);
    }
    // Stricter than the marker check above: a truncated or otherwise altered file fails too.
    EXPECT_EQ(readFile(m_checkout + u"/.web-preview-session.json"_s, "<absent>"), "{\"original\":true}");
    EXPECT_EQ(readFile(m_checkout + u"/.git/config"_s, "<absent>"), "[core]\n");
}

TEST_F(PreviewSandboxTest, CommandReadsTheCheckoutButNothingOfTheHomeFolder)
{
    struct Case {
        QString path;
        // Tested with "-e", so false means that the path does not exist inside at all, not merely
        // that opening it is denied.
        bool readable;
    };
    const Case cases[] = {
        {m_checkout + u"/package.json"_s, true},
        {m_checkout + u"/.git/config"_s, true},
        {u"/etc/hosts"_s, true},
        {homeSecret(), false},
        {TestEnvironment::configHomePath(), false},
        {u"/etc/passwd"_s, false},
        {u"/root"_s, false},
    };
    QString script;
    for (const Case &c : cases)
        script += u"if [ -e '%1' ]; then echo 'seen: %1'; else echo 'unseen: %1'; fi\n"_s.arg(c.path);
    // Besides asking whether the name exists, the script tries to print the secret itself. The
    // final "exit 0" keeps the expected failure of cat out of the script's status.
    script += u"cat '%1' 2>/dev/null; exit 0\n"_s.arg(homeSecret());

    const ProcessResult result = run({u"sh"_s, u"-c"_s, script});
    const QString output = QString::fromUtf8(result.standardOutput);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_TRUE(output.contains((c.readable ? u"seen: "_s : u"unseen: "_s) + c.path + u'\n'))
            << output.toStdString();
    }
    EXPECT_FALSE(output.contains(u"top secret"_s));
}

// Compares the environment twice: as the command itself lists it, and as /proc shows it for the
// processes in the sandbox. The second view would reveal variables that a helper process had
// inherited even if they were removed before the command started.
TEST_F(PreviewSandboxTest, CommandSeesExactlyTheBuiltEnvironmentEvenInProc)
{
    // Both variables are set in the test process, which stands for the app here. A sandbox started
    // with the inherited environment would carry them along.
    const ScopedVariable nodeOptions("NODE_OPTIONS", "--require=/app/leak.js");
    const ScopedVariable marker("CORVANE_APP_ONLY_MARKER", "app-environment-leaked");
    const ProcessEnvironment environment = LocalPreviewSandbox::preparePrivateHome(m_checkout);
    // The same 20 entries are spelled out in PreviewPrivateHomeTest, so adding a variable means
    // changing both tests.
    ASSERT_EQ(environment.size(), 20);

    // Run directly and not through sh, because a shell may add variables of its own, such as PWD,
    // and the exact comparison would fail.
    const ProcessResult listed = run({u"env"_s}, {}, environment);
    ASSERT_TRUE(listed.succeeded()) << listed.standardOutput.toStdString();
    ProcessEnvironment seen;
    for (const QString &line : QString::fromUtf8(listed.standardOutput).split(u'\n', Qt::SkipEmptyParts)) {
        // Cuts at the first equals sign only, so a line "A=b=c" becomes the name "A" with the
        // value "b=c".
        const qsizetype equals = line.indexOf(u'=');
        seen.insert(line.left(equals), line.mid(equals + 1));
    }
    EXPECT_EQ(seen.keys(), environment.keys());
    EXPECT_EQ(seen, environment);

    // Every process of the sandbox, its own init included, started with it.
    const ProcessResult inProc = run(
        {u"sh"_s, u"-c"_s, u"for f in /proc/[0-9]*/environ; do tr '\\0' '\\n' < $f; echo; done; echo end"_s}, {},
        environment);
    const QByteArray all = inProc.standardOutput;
    // The closing "end" shows that the loop ran through. Without it, empty output would satisfy
    // the checks for absence below.
    ASSERT_TRUE(all.contains("end")) << all.toStdString();
    // Shows that at least one environ file could really be read.
    EXPECT_TRUE(all.contains("HOME=" + environment.value(u"HOME"_s).toUtf8()));
    EXPECT_FALSE(all.contains("CORVANE_APP_ONLY_MARKER"));
    EXPECT_FALSE(all.contains("NODE_OPTIONS"));
    // The newline makes this match only a value that ends with the app's home folder. The private
    // home lies below that same folder, so a plain search for the path would match the permitted
    // HOME as well.
    EXPECT_FALSE(all.contains(TestEnvironment::homePath().toUtf8() + '\n'));
}

// Two refusals are told apart by their message: a folder that is missing or is not a folder is
// "unavailable", while one that exists but would open too much is refused as an environment. The
// error kind is the same for both.
TEST_F(PreviewSandboxTest, ConfigureRefusesWhatCannotBeConfined)
{
    const QString parent = QFileInfo(m_checkout).path();
    // As plain text ".../checkout-old" begins with ".../checkout", so a prefix comparison without
    // the separating slash would take this sibling for a folder inside the checkout.
    QDir().mkpath(m_checkout + u"-old"_s);
    writeFile(parent + u"/plain-file"_s, "x");
    // The link's own path looks like an ordinary folder beside the checkout; only resolving it
    // shows that it is the home folder.
    QFile::link(TestEnvironment::homePath(), parent + u"/link-to-home"_s);
    const QString unavailable = LocalPreviewSandbox::checkoutUnavailableMessage;
    const QString refused = LocalPreviewSandbox::environmentUnavailableMessage;
    struct Case {
        const char *label;
        QString checkout;
        QString working;
        QString message;
    };
    const Case cases[] = {
        {"sibling whose name begins with the checkout's", m_checkout, m_checkout + u"-old"_s, refused},
        {"working folder above the checkout", m_checkout, parent, refused},
        {"home folder as checkout", TestEnvironment::homePath(), TestEnvironment::homePath(), refused},
        {"link to the home folder as checkout", parent + u"/link-to-home"_s, parent + u"/link-to-home"_s, refused},
        {"folder holding the home folder", QFileInfo(TestEnvironment::homePath()).path(),
         QFileInfo(TestEnvironment::homePath()).path(), refused},
        {"file system root", u"/"_s, u"/"_s, refused},
        {"missing checkout", parent + u"/missing"_s, parent + u"/missing"_s, unavailable},
        {"missing working folder", m_checkout, m_checkout + u"/missing"_s, unavailable},
        {"checkout that is a file", parent + u"/plain-file"_s, parent + u"/plain-file"_s, unavailable},
        {"empty path", QString(), QString(), unavailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto error =
            testing::failureOf<LocalWebPreviewError>(m_sandbox.configure({u"true"_s}, c.working, c.checkout));
        // The assertion also guards the next lines, which dereference the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), LocalWebPreviewError::Kind::unavailable);
        EXPECT_EQ(error->message(), c.message);
    }
    // A sandboxed checkout without a session file gets a placeholder for it. The home folder was
    // offered as a checkout above, so this shows that the refusal came before any such file was
    // made.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::homePath() + u"/.web-preview-session.json"_s));
}

// The link lies outside the checkout. Both the working folder and the root are given through it,
// and the command has to find itself at the real path.
TEST_F(PreviewSandboxTest, CheckoutGivenThroughALinkRunsWithResolvedPaths)
{
    const QString link = TestEnvironment::temporaryPath() + u"/checkout-link-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(QFile::link(m_checkout, link));
    QDir().mkpath(m_checkout + u"/web"_s);
    ProcessRequest request = testing::await(m_sandbox.configure(
        {u"sh"_s, u"-c"_s, u"pwd; echo made > here.txt"_s}, link + u"/web"_s, link));
    request.environment = LocalPreviewSandbox::preparePrivateHome(link);
    request.mergeOutput = true;
    const ProcessResult result = testing::await(m_runner.run(std::move(request)));
    ASSERT_TRUE(result.succeeded()) << result.standardOutput.toStdString();
    // Resolved here too, because the test's home folder may itself be reached through a link, and
    // the raw path would then differ from what pwd prints.
    const QString canonical = QFileInfo(m_checkout).canonicalFilePath();
    EXPECT_EQ(QString::fromUtf8(result.standardOutput).trimmed(), canonical + u"/web"_s);
    // The command used a relative name, so finding the file here also proves that it started in
    // the "web" subfolder and wrote to the real checkout.
    EXPECT_EQ(readFile(m_checkout + u"/web/here.txt"_s, "<absent>"), "made\n");
}

// The checkout is writable, so without placeholders a command could create a missing ".git" or
// session file itself. Something must also exist on the host for bubblewrap to bind read-only at
// those places.
TEST_F(PreviewSandboxTest, CheckoutWithoutGitOrSessionFileGetsReadOnlyPlaceholders)
{
    QDir(m_checkout + u"/.git"_s).removeRecursively();
    QFile::remove(m_checkout + u"/.web-preview-session.json"_s);
    // Each message is printed only if its write succeeded, and errors are silenced. Output of
    // exactly "done" therefore means that both writes were refused.
    const ProcessResult result = run({u"sh"_s, u"-c"_s,
                                      u"{ mkdir .git/hooks && echo git-written; } 2>/dev/null; "
                                      "{ echo forged > .web-preview-session.json && echo session-written; } 2>/dev/null; "
                                      "echo done"_s});
    EXPECT_EQ(QString::fromUtf8(result.standardOutput).trimmed(), u"done"_s);
    // The placeholders stay behind on the host: an empty folder and an empty file. An empty
    // session file is thus distinct from a missing one, which would read as "<absent>".
    EXPECT_TRUE(QFileInfo(m_checkout + u"/.git"_s).isDir());
    EXPECT_TRUE(QDir(m_checkout + u"/.git"_s).isEmpty());
    EXPECT_EQ(readFile(m_checkout + u"/.web-preview-session.json"_s, "<absent>"), QByteArray());
}

// Two folders with programs are opened. For the versioned one, its parent has to come along, since
// npm's files lie in "lib" next to "bin"; the other lies directly in the home folder, where taking
// the parent would expose everything.
TEST_F(PreviewSandboxTest, NodeInstallationInTheHomeFolderIsReadOnlyAndAlone)
{
    const QString home = TestEnvironment::homePath();
    const QString nvm = home + u"/.nvm/versions/node/v20.0.0"_s;
    const QString personal = home + u"/bin"_s;
    // Shell scripts stand in for node and the tool; each prints a line of its own, so the output
    // shows which one ran.
    writeFile(nvm + u"/bin/node"_s, "#!/bin/sh\necho nvm-node \"$@\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(nvm + u"/lib/node_modules/npm/package.json"_s, "{\"name\":\"npm\"}");
    writeFile(personal + u"/tool"_s, "#!/bin/sh\necho personal-tool\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ProcessEnvironment environment = LocalPreviewSandbox::preparePrivateHome(m_checkout);
    // Opening the folders does not make their programs findable by name, so they are put in front
    // of the built PATH as well.
    environment[u"PATH"_s] = nvm + u"/bin:"_s + personal + u':' + environment.value(u"PATH"_s);
    // Tries in turn to run both programs, read npm's file, write into the installation and read
    // the secret, then lists the home folder. The listing catches a home folder bound as a whole
    // even if the secret's contents stayed unreadable.
    const QString script = u"node hello; tool; cat '%1/lib/node_modules/npm/package.json'; echo; "
                           "echo x > '%1/bin/planted' 2>/dev/null && echo install-written; "
                           "cat '%2' 2>/dev/null; [ -e '%3/.nvm' ] && echo nvm-seen; ls -a '%3'"_s
                               .arg(nvm, homeSecret(), home);
    const ProcessResult result =
        run({u"sh"_s, u"-c"_s, script}, LocalPreviewSandboxAccess{.nodeFolders = {nvm + u"/bin"_s, personal}},
            environment);
    const QString output = QString::fromUtf8(result.standardOutput);
    EXPECT_TRUE(output.contains(u"nvm-node hello"_s)) << output.toStdString();
    // ~/bin's parent is the home folder itself: only the folder is bound.
    EXPECT_TRUE(output.contains(u"personal-tool"_s)) << output.toStdString();
    // Only the "bin" folder was named in the access, so reading this file shows that its parent
    // was bound.
    EXPECT_TRUE(output.contains(u"{\"name\":\"npm\"}"_s)) << output.toStdString();
    // The name ".nvm" has to exist inside because the path to the bound installation leads through
    // it. That is no sign that the rest of the home folder is there.
    EXPECT_TRUE(output.contains(u"nvm-seen"_s));
    EXPECT_FALSE(output.contains(u"install-written"_s));
    EXPECT_FALSE(output.contains(u"top secret"_s));
    EXPECT_FALSE(output.contains(u"planted-secret"_s)) << output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(nvm + u"/bin/planted"_s));
}

// Follows both directions through the sandbox: the command's status comes out unchanged, and a
// stop from the host gets in.
TEST_F(PreviewSandboxTest, ExitStatusAndStopReachTheCommandInside)
{
    EXPECT_EQ(run({u"sh"_s, u"-c"_s, u"exit 7"_s}).status, 7);
    // 127 is the usual status for a program that was not found, so a missing command is reported
    // like any other exit and not as a failure to start.
    EXPECT_EQ(run({u"no-such-program-here"_s}).status, 127);

    // A command that ignores SIGTERM: the group's SIGKILL after the grace
    // period ends everything in the sandbox's process-id namespace.
    const QString tick = m_checkout + u"/tick"_s;
    // An ignored signal stays ignored in child processes, so date and sleep survive SIGTERM too.
    // Each round overwrites the file with a nanosecond time, which makes any further round
    // visible.
    ProcessRequest request = configured(
        {u"sh"_s, u"-c"_s, u"trap '' TERM; while :; do date +%s%N > tick; sleep 0.02; done"_s});
    std::unique_ptr<RunningProcess> running = testing::await(m_runner.start(std::move(request)));
    // The trap is set before the loop begins, so once the file exists SIGTERM is certainly being
    // ignored. Stopping earlier might hit a shell that still obeys it.
    ASSERT_TRUE(processEventsUntil([&] { return QFileInfo::exists(tick); }));
    testing::await(running->stop());
    EXPECT_FALSE(running->isRunning());
    const QByteArray last = readFile(tick, "<absent>");
    // A round sleeps 20 ms, so a surviving loop would have time for several rounds in these 150 ms
    // and would leave a different stamp.
    QThread::msleep(150);
    EXPECT_EQ(readFile(tick, "<absent>"), last);
}

// A node server inside the sandbox, reached from the host through the relay.
TEST_F(PreviewSandboxTest, NodeServerInsideAnswersThroughTheRelay)
{
    struct Case {
        const char *bindAddress;
        // When set, the client connects and sends its request while the relay does not yet know
        // where to forward it; the request has to wait and not be refused.
        bool connectBeforePortIsTold;
    };
    // The server may bind to IPv4 or IPv6 loopback, and the relay gets just a port number, so it
    // has to reach either. The client on the host uses IPv4 in each case.
    const Case cases[] = {{"127.0.0.1", false}, {"::1", false}, {"127.0.0.1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bindAddress);
        LocalPreviewRelayChannel channel;
        // Port 0 lets the system choose a free port in the sandbox's own network. The host cannot
        // know the number, so the script prints it for the test to pick up.
        const QString script =
            u"require('http').createServer((q, s) => s.end('hello from inside ' + q.url))"
            ".listen(0, '%1', function () { console.log('listening http://localhost:' + this.address().port + '/'); })"_s
                .arg(QString::fromLatin1(c.bindAddress));
        // The ends have to be taken before the start, since the request carries their descriptor
        // numbers; afterwards the channel no longer offers the listening one.
        ProcessRequest request =
            configured({u"node"_s, u"-e"_s, script}, LocalPreviewSandboxAccess{.relay = channel.ends()});
        std::unique_ptr<RunningProcess> running = testing::await(channel.start(m_runner, std::move(request)));
        EXPECT_EQ(channel.ends().listeningDescriptor, -1);
        QByteArray output;
        QObject::connect(running.get(), &RunningProcess::standardOutputReceived,
                         [&output](const QByteArray &bytes) { output += bytes; });
        const QRegularExpression portLine(u"listening http://localhost:(\\d+)/"_s);
        ASSERT_TRUE(processEventsUntil([&] { return portLine.match(QString::fromUtf8(output)).hasMatch(); }))
            << output.toStdString();
        // A port inside the sandbox's network, unrelated to hostPort(), which is the port that
        // clients on the host connect to.
        const auto insidePort = portLine.match(QString::fromUtf8(output)).captured(1).toUShort();

        QTcpSocket client;
        // A failed ASSERT leaves only this lambda, not the test. The client is then unconnected,
        // the wait below ends at once, and the checks on the empty answer fail.
        const auto sendRequest = [&] {
            client.connectToHost(QHostAddress::LocalHost, channel.hostPort());
            ASSERT_TRUE(client.waitForConnected(5000));
            client.write("GET /probe HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(channel.hostPort())
                         + "\r\nConnection: close\r\n\r\n");
        };
        // Connecting already works here because the channel's host port is listening before any
        // server port is known.
        if (c.connectBeforePortIsTold)
            sendRequest();
        ASSERT_TRUE(channel.tellServerPort(insidePort));
        if (!c.connectBeforePortIsTold)
            sendRequest();
        QByteArray answer;
        // Ends when the connection closes or the expected body has arrived, whichever comes first.
        // The short blocking read moves the client along, while the surrounding loop collects the
        // server's output.
        ASSERT_TRUE(processEventsUntil([&] {
            client.waitForReadyRead(50);
            answer += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState || answer.contains("inside /probe");
        }));
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
        EXPECT_TRUE(answer.contains("hello from inside /probe")) << answer.toStdString();
        testing::await(running->stop());
    }
}

// A page of another site can reach the relay's loopback port through a name
// it controls: only requests that name the relay itself are forwarded.
TEST_F(PreviewSandboxTest, TheRelayRefusesAHostOtherThanItsOwnAddress)
{
    LocalPreviewRelayChannel channel;
    // The server prints a line for each request it gets, so the test can tell a request stopped by
    // the relay from one that the server answered.
    const QString script =
        u"require('http').createServer((q, s) => { console.log('asked for ' + q.headers.host); s.end('inside'); })"
        ".listen(0, '127.0.0.1', function () { console.log('listening http://localhost:' + this.address().port + '/'); })"_s;
    ProcessRequest request = configured({u"node"_s, u"-e"_s, script}, LocalPreviewSandboxAccess{.relay = channel.ends()});
    std::unique_ptr<RunningProcess> running = testing::await(channel.start(m_runner, std::move(request)));
    QByteArray output;
    QObject::connect(running.get(), &RunningProcess::standardOutputReceived,
                     [&output](const QByteArray &bytes) { output += bytes; });
    const QRegularExpression portLine(u"listening http://localhost:(\\d+)/"_s);
    ASSERT_TRUE(processEventsUntil([&] { return portLine.match(QString::fromUtf8(output)).hasMatch(); }));
    ASSERT_TRUE(channel.tellServerPort(portLine.match(QString::fromUtf8(output)).captured(1).toUShort()));
    const QByteArray port = QByteArray::number(channel.hostPort());

    struct Case {
        const char *what;
        QByteArray hostLines;
        bool forwarded;
    };
    const Case cases[] = {
        {"another site's name", "Host: attacker.example:" + port + "\r\n", false},
        {"no port", "Host: 127.0.0.1\r\n", false},
        {"another port", "Host: localhost:1\r\n", false},
        {"no Host", "", false},
        {"two Hosts", "Host: 127.0.0.1:" + port + "\r\nHost: evil.example\r\n", false},
        {"its own address", "Host: 127.0.0.1:" + port + "\r\n", true},
        {"localhost in capitals", "Host: LocalHost:" + port + "\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, channel.hostPort());
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write("GET / HTTP/1.1\r\n" + c.hostLines + "Connection: close\r\n\r\n");
        QByteArray answer;
        // Waits for the close, since the checks below look at the end of the answer or at the
        // whole of it.
        ASSERT_TRUE(processEventsUntil([&] {
            client.waitForReadyRead(50);
            answer += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        }));
        if (c.forwarded) {
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
            EXPECT_TRUE(answer.endsWith("inside")) << answer.toStdString();
        } else {
            // The relay writes this answer itself, so it is compared in full; "Invalid host" is 12
            // bytes, matching the Content-Length.
            EXPECT_EQ(answer, "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                              "Content-Length: 12\r\nConnection: close\r\n\r\nInvalid host");
        }
    }
    // Only the two requests that named the relay reached the server.
    EXPECT_EQ(output.count("asked for "), 2) << output.toStdString();
    testing::await(running->stop());
}

// Both ports really are listening on the host, so a refusal inside comes from the separate network
// and not from a closed port.
TEST_F(PreviewSandboxTest, HostLoopbackIsOutOfReachInside)
{
    QTcpServer host;
    ASSERT_TRUE(host.listen(QHostAddress::LocalHost));
    LocalPreviewRelayChannel channel;
    // Reports any connection error as "refused". The counter starts at 2 and the script exits once
    // both attempts have settled, whatever their order.
    const QString script =
        u"const net = require('net'); let left = 2;"
        "for (const port of [%1, %2]) { const s = net.connect(port, '127.0.0.1');"
        "  s.on('connect', () => { console.log('reached ' + port); s.destroy(); if (!--left) process.exit(0); });"
        "  s.on('error', () => { console.log('refused ' + port); if (!--left) process.exit(0); }); }"_s
            .arg(host.serverPort())
            .arg(channel.hostPort());
    // The channel's ends are deliberately absent from the access: its host port is just another
    // host port to this command.
    ProcessRequest request = configured({u"node"_s, u"-e"_s, script});
    request.timeout = commandLimit;
    const ProcessResult result = testing::await(m_runner.run(std::move(request)));
    const QString output = QString::fromUtf8(result.standardOutput);
    EXPECT_TRUE(output.contains(u"refused %1"_s.arg(host.serverPort()))) << output.toStdString();
    EXPECT_TRUE(output.contains(u"refused %1"_s.arg(channel.hostPort()))) << output.toStdString();
    EXPECT_FALSE(output.contains(u"reached"_s));
    EXPECT_FALSE(host.hasPendingConnections());
}

// The relay needs two extra descriptors for its own work. If they stayed open in the command, it
// could accept the host's connections itself, so they must be gone when it starts.
TEST_F(PreviewSandboxTest, RelayedCommandInheritsOnlyItsStandardStreams)
{
    LocalPreviewRelayChannel channel;
    ProcessRequest request = configured({u"ls"_s, u"/proc/self/fd"_s}, LocalPreviewSandboxAccess{.relay = channel.ends()});
    request.timeout = commandLimit;
    std::unique_ptr<RunningProcess> running = testing::await(channel.start(m_runner, std::move(request)));
    QByteArray output;
    QObject::connect(running.get(), &RunningProcess::standardOutputReceived,
                     [&output](const QByteArray &bytes) { output += bytes; });
    const ProcessResult result = testing::await(running->waitForExit());
    EXPECT_TRUE(result.succeeded());
    // 3 is the folder ls itself reads.
    EXPECT_EQ(QString::fromUtf8(output).split(u'\n', Qt::SkipEmptyParts), QStringList({u"0"_s, u"1"_s, u"2"_s, u"3"_s}));
}

// The availability check, with fake bubblewrap programs.
class PreviewSandboxAvailabilityTest : public ::testing::Test {
protected:
    // Does not look for bubblewrap, so these tests also run on a machine without it.
    void SetUp() override
    {
        m_folder = TestEnvironment::temporaryPath() + u"/sandbox-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_checkout = m_folder + u"/checkout"_s;
        QDir().mkpath(m_checkout);
    }

    // The script appends its arguments as one line to "calls" and then runs the given body. The
    // number of lines is thus the number of times it was started.
    QString fakeBubblewrap(const QByteArray &body, QFile::Permissions permissions) const
    {
        const QString path = m_folder + u"/bwrap"_s;
        writeFile(path, "#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(m_folder) + "/calls'\n" + body, permissions);
        return path;
    }

    QString m_folder;
    QString m_checkout;
};

// The sandbox tries bubblewrap once with a harmless command and remembers the outcome. Each case
// configures twice and counts the starts, to show that a negative outcome is remembered too.
TEST_F(PreviewSandboxAvailabilityTest, RefusedOrMissingBubblewrapRunsNothingAndIsAskedOnce)
{
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    struct Case {
        const char *label;
        QByteArray body;
        QFile::Permissions permissions;
        bool missing;
        int probes; // runs of the fake over two configure calls
    };
    const Case cases[] = {
        {"refuses user namespaces", "echo 'bwrap: No permissions to create new namespace' >&2\nexit 1\n", executable,
         false, 1},
        {"killed", "kill -9 $$\n", executable, false, 1},
        {"not executable", "exit 0\n", QFile::ReadOwner | QFile::WriteOwner, false, 0},
        {"missing", "", executable, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one folder, and lines from the previous case would be counted again.
        QFile::remove(m_folder + u"/calls"_s);
        QString path = fakeBubblewrap(c.body, c.permissions);
        if (c.missing)
            path = m_folder + u"/no-bwrap"_s;
        ToolPaths tools;
        tools.bwrap = path;
        tools.previewRelay = relayProgram;
        // A new object for each case, because the remembered outcome belongs to the sandbox
        // object.
        LocalPreviewSandbox sandbox(tools, ProcessRunner(gracePeriod));
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Had the command been run despite the refusal, touch would have left the file "ran"
            // in the checkout.
            const auto error = testing::failureOf<LocalWebPreviewError>(
                sandbox.configure({u"touch"_s, m_checkout + u"/ran"_s}, m_checkout, m_checkout));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->message(), LocalPreviewSandbox::environmentUnavailableMessage);
        }
        const QList<QByteArray> calls = readFile(m_folder + u"/calls"_s, "<absent>").split('\n');
        if (c.probes == 0) {
            // A program that is missing or not executable is not started at all, so the log does
            // not even exist.
            EXPECT_EQ(readFile(m_folder + u"/calls"_s, "<absent>"), "<absent>");
        } else {
            ASSERT_EQ(calls.size(), 2); // one line and the empty rest
            // The trial runs /usr/bin/true, not the command that was asked for.
            EXPECT_TRUE(calls[0].endsWith("-- /usr/bin/true")) << calls[0].toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(m_checkout + u"/ran"_s));
        // The placeholders are made only after the trial succeeds, so a refused checkout is left
        // as it was.
        EXPECT_FALSE(QFileInfo::exists(m_checkout + u"/.web-preview-session.json"_s));
        EXPECT_FALSE(QFileInfo::exists(m_checkout + u"/.git"_s));
    }
}

// The fake lets the trial succeed. The returned request is then compared as data and is not run,
// so the descriptor numbers 7 and 9 need not be open.
TEST_F(PreviewSandboxAvailabilityTest, WorkingBubblewrapGetsTheBuiltCommandLine)
{
    ToolPaths tools;
    tools.bwrap = fakeBubblewrap("exit 0\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tools.previewRelay = relayProgram;
    LocalPreviewSandbox sandbox(tools, ProcessRunner(gracePeriod));
    // The space in the last word shows that arguments are passed as a list; joined for a shell, it
    // would fall apart into two.
    const QStringList command{u"npm"_s, u"run"_s, u"dev server"_s};
    const ProcessRequest request = testing::await(sandbox.configure(
        command, m_checkout, m_checkout, LocalPreviewSandboxAccess{.relay = LocalPreviewRelayEnds{7, 9}}));
    EXPECT_EQ(request.program, tools.bwrap);
    EXPECT_EQ(request.workingDirectory, m_checkout);
    // Left empty for the caller, who has to add the environment from preparePrivateHome before
    // starting the request.
    EXPECT_EQ(request.environment, ProcessEnvironment());
    EXPECT_FALSE(request.standardInput);
    const QStringList &arguments = request.arguments;
    // The first "--" ends bubblewrap's options and the second ends the relay's, so a command word
    // that looks like an option is taken by neither.
    const QStringList tail{u"--"_s, QString::fromLatin1(LocalPreviewSandbox::relayPathInside),
                           u"--listen-fd"_s, u"7"_s, u"--port-fd"_s, u"9"_s, u"--"_s, u"/usr/bin/env"_s,
                           u"npm"_s, u"run"_s, u"dev server"_s};
    EXPECT_EQ(arguments.mid(arguments.size() - tail.size()), tail);
    for (const QString &flag : {u"--unshare-pid"_s, u"--unshare-net"_s, u"--remount-ro"_s})
        EXPECT_TRUE(arguments.contains(flag)) << flag.toStdString();
    for (const QString &flag : {u"--die-with-parent"_s, u"--new-session"_s, u"--share-net"_s})
        EXPECT_FALSE(arguments.contains(flag)) << flag.toStdString();
    // The checkout is bound writable, and then its ".git" and session file
    // read-only over it.
    const qsizetype checkout = arguments.indexOf(u"--bind"_s);
    ASSERT_GE(checkout, 0);
    // Three groups of an option, a source and a target make up the nine. bubblewrap applies them
    // in order, so with the checkout last its writable mount would cover the two read-only ones.
    EXPECT_EQ(arguments.mid(checkout, 9),
              QStringList({u"--bind"_s, m_checkout, m_checkout, u"--ro-bind"_s, m_checkout + u"/.git"_s,
                           m_checkout + u"/.git"_s, u"--ro-bind"_s, m_checkout + u"/.web-preview-session.json"_s,
                           m_checkout + u"/.web-preview-session.json"_s}));
}

// The relay on its own, as a plain child.
TEST(PreviewRelayTest, RefusesABadCommandLineWithStatus125)
{
    ProcessRunner runner(gracePeriod);
    // In turn: nothing at all, no command, a command that is not an absolute path, one descriptor
    // without the other, a descriptor that is not a number, standard output as a descriptor,
    // descriptors not opened here, and an unknown option.
    const QStringList cases[] = {
        {},
        {u"--"_s},
        {u"--"_s, u"sh"_s},
        {u"--listen-fd"_s, u"5"_s, u"--"_s, u"/bin/true"_s},
        {u"--listen-fd"_s, u"x"_s, u"--port-fd"_s, u"6"_s, u"--"_s, u"/bin/true"_s},
        {u"--listen-fd"_s, u"1"_s, u"--port-fd"_s, u"6"_s, u"--"_s, u"/bin/true"_s},
        {u"--listen-fd"_s, u"40"_s, u"--port-fd"_s, u"41"_s, u"--"_s, u"/bin/true"_s},
        {u"--verbose"_s, u"--"_s, u"/bin/true"_s},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const ProcessResult result = testing::await(
            runner.run(ProcessRequest{.program = relayProgram, .arguments = arguments, .environment = ProcessEnvironment()}));
        // 125 is kept for the relay's own complaints, apart from the 126 and 127 used for commands
        // that cannot be started. The prefix on standard error tells whose message it is.
        EXPECT_EQ(result.status, 125);
        EXPECT_TRUE(result.standardError.startsWith("corvane-preview-relay: ")) << result.standardError.toStdString();
    }
}

// Without descriptors the relay just runs the command, and its own end has to look like the
// command's, so that a caller need not know it is in between.
TEST(PreviewRelayTest, EndsAsItsCommandEnds)
{
    ProcessRunner runner(gracePeriod);
    struct Case {
        QStringList command;
        int status;
        ProcessTermination termination;
    };
    // A command killed by SIGTERM makes the relay end by that signal too: the result is
    // termination "signal" with the signal's number, not an exit with 143. A program that does not
    // exist gives 127, and one that exists but cannot be executed gives 126.
    const Case cases[] = {
        {{u"/bin/sh"_s, u"-c"_s, u"exit 0"_s}, 0, ProcessTermination::exit},
        {{u"/bin/sh"_s, u"-c"_s, u"exit 42"_s}, 42, ProcessTermination::exit},
        {{u"/bin/sh"_s, u"-c"_s, u"kill -TERM $$"_s}, SIGTERM, ProcessTermination::signal},
        {{u"/no/such/program"_s}, 127, ProcessTermination::exit},
        {{u"/etc/hosts"_s}, 126, ProcessTermination::exit},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command.join(u' ').toStdString());
        const ProcessResult result = testing::await(runner.run(ProcessRequest{
            .program = relayProgram, .arguments = QStringList{u"--"_s} + c.command, .environment = ProcessEnvironment()}));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.termination, c.termination);
    }
}

// The macOS form, kept as text.
TEST(PreviewSandboxProfileTest, BaseProfileIsTheFixedTextAndAncestorsAddNumberedRules)
{
    const QByteArray base = LocalPreviewSandbox::profile(u"/checkout"_s).toUtf8();
    // Size and line count pin the fixed text, so any edit to the profile needs new numbers here.
    // With 21 newlines it has 22 lines and no newline at the end, which is why each added rule
    // begins with one.
    EXPECT_EQ(base.size(), 1086);
    EXPECT_EQ(base.count('\n'), 21);
    EXPECT_TRUE(base.startsWith("(version 1)\n(deny default)\n"));
    EXPECT_TRUE(base.endsWith("\n(allow network-outbound (remote tcp \"localhost:*\"))"));
    // Only "/" lies above this checkout, and the root is not listed as an ancestor.
    EXPECT_TRUE(LocalPreviewSandbox::ancestorFolders(u"/checkout"_s).isEmpty());

    const QString root = u"/Users/me/work/checkout"_s;
    // Nearest folder first, so ANCESTOR_0 is "/Users/me/work" and ANCESTOR_2 is "/Users".
    EXPECT_EQ(LocalPreviewSandbox::ancestorFolders(root),
              QStringList({u"/Users/me/work"_s, u"/Users/me"_s, u"/Users"_s}));
    // The rules hold just the parameter names, not the paths. The values are passed separately as
    // arguments, so numbering and order have to agree in both places.
    EXPECT_EQ(LocalPreviewSandbox::profile(root),
              QString::fromUtf8(base) + u"\n(allow file-read-data (literal (param \"ANCESTOR_0\")))"_s
                  + u"\n(allow file-read-data (literal (param \"ANCESTOR_1\")))"_s
                  + u"\n(allow file-read-data (literal (param \"ANCESTOR_2\")))"_s);
}

TEST(PreviewSandboxProfileTest, SandboxExecArgumentsNameTheRootItsPartsAndAncestors)
{
    const QString root = u"/private/var/checkout"_s;
    const QStringList arguments = LocalPreviewSandbox::sandboxExecArguments(root, {u"npm"_s, u"install"_s});
    // Three fixed definitions take 6 arguments, two ancestors 4, the profile with its option 2,
    // and env with the two command words 3, which makes 15.
    ASSERT_EQ(arguments.size(), 15);
    EXPECT_EQ(arguments.mid(0, 10),
              QStringList({u"-D"_s, u"PREVIEW_ROOT=/private/var/checkout"_s, u"-D"_s,
                           u"PREVIEW_GIT=/private/var/checkout/.git"_s, u"-D"_s,
                           u"PREVIEW_SESSION=/private/var/checkout/.web-preview-session.json"_s, u"-D"_s,
                           u"ANCESTOR_0=/private/var"_s, u"-D"_s, u"ANCESTOR_1=/private"_s}));
    EXPECT_EQ(arguments[10], u"-p"_s);
    // The profile has to be built for the same root as the definitions before it, or it would name
    // ancestors that have no value.
    EXPECT_EQ(arguments[11], LocalPreviewSandbox::profile(root));
    EXPECT_EQ(arguments.mid(12), QStringList({u"/usr/bin/env"_s, u"npm"_s, u"install"_s}));
}

TEST(PreviewPrivateHomeTest, EachPreparationMakesAFreshPrivateHomeAndItsEnvironment)
{
    const QString checkout = TestEnvironment::temporaryPath() + u"/home-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(checkout);
    const ProcessEnvironment first = LocalPreviewSandbox::preparePrivateHome(checkout);
    const ProcessEnvironment second = LocalPreviewSandbox::preparePrivateHome(checkout);
    const QString home = first.value(u"HOME"_s);
    // A home folder is not reused: what one command leaves in its home is not the starting point
    // of the next.
    EXPECT_NE(home, second.value(u"HOME"_s));
    // The checkout path is escaped so that its dots match literally. The rest requires a folder
    // directly inside the checkout whose name ends in a UUID in capitals.
    EXPECT_TRUE(QRegularExpression(u"^"_s + QRegularExpression::escape(checkout)
                                   + u"/\\.corvane-preview-home-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"_s)
                    .match(home)
                    .hasMatch())
        << home.toStdString();
    for (const QString &folder : {home, home + u"/tmp"_s}) {
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
        // The mask covers the set-id and sticky bits as well, so the mode has to be exactly 0700:
        // access for the owner and nobody else.
        EXPECT_EQ(status.st_mode & 07777, 0700u) << folder.toStdString();
    }
    // The environment also names a cache, a package cache and two npmrc files in this home, but
    // none of them is created in advance; the temporary folder is the one that must exist.
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{u"tmp"_s});
    EXPECT_TRUE(QDir(home + u"/tmp"_s).isEmpty());

    // Four package managers share this one folder through their different variables.
    const QString cache = home + u"/package-cache"_s;
    const ProcessEnvironment expected{
        {u"PATH"_s, u"/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"_s},
        {u"HOME"_s, home},
        {u"TMPDIR"_s, home + u"/tmp"_s},
        {u"XDG_CONFIG_HOME"_s, home},
        {u"XDG_CACHE_HOME"_s, home + u"/cache"_s},
        {u"LANG"_s, u"en_US.UTF-8"_s},
        {u"OPENSSL_CONF"_s, u"/dev/null"_s},
        {u"npm_config_userconfig"_s, home + u"/user.npmrc"_s},
        {u"npm_config_globalconfig"_s, home + u"/global.npmrc"_s},
        {u"npm_config_offline"_s, u"true"_s},
        {u"npm_config_fetch_retries"_s, u"0"_s},
        {u"YARN_ENABLE_NETWORK"_s, u"0"_s},
        {u"HOST"_s, u"127.0.0.1"_s},
        {u"HOSTNAME"_s, u"127.0.0.1"_s},
        {u"BROWSER"_s, u"none"_s},
        {u"CI"_s, u"true"_s},
        {u"npm_config_cache"_s, cache},
        {u"YARN_CACHE_FOLDER"_s, cache},
        {u"PNPM_HOME"_s, cache},
        {u"BUN_INSTALL_CACHE_DIR"_s, cache},
    };
    // The whole map is compared, so an extra variable fails just as a missing or changed one does.
    EXPECT_EQ(first, expected);
}

TEST(PreviewPrivateHomeTest, FolderThatCannotBeMadeThrowsTheFileSystemError)
{
    const QString file = TestEnvironment::temporaryPath() + u"/not-a-folder-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A folder cannot be made below a regular file, whatever the user's rights, so this fails even
    // for root.
    writeFile(file, "x");
    try {
        LocalPreviewSandbox::preparePrivateHome(file);
        // Reached only when no exception came. An exception of another type passes the handler,
        // and googletest reports it as a failure.
        ADD_FAILURE() << "did not throw";
    } catch (const FileSystemError &error) {
        EXPECT_EQ(error.operation(), FileSystemError::Operation::createFolder);
        // The error names the folder that could not be made, not the checkout it was meant for.
        EXPECT_TRUE(error.path().startsWith(file + u"/.corvane-preview-home-"_s)) << error.path().toStdString();
    }
}

} // namespace
} // namespace corvane
