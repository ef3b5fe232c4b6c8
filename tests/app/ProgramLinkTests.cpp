#include "app/CorvaneApp.h"
#include "app/model/AppModelTestSupport.h"
#include "platform/linux/LinkForwarding.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::eventually;

const QString codexLink = QStringLiteral(
    "corvane://codex/connect?response_type=code&client_id=codex-cli&redirect_uri=http%3A%2F%2Flocalhost%3A1455%2F"
    "auth%2Fcallback&code_challenge=chal&code_challenge_method=S256&state=st");

// This process plays the running Corvane: its model listens for links as
// the program's does. A real second launch of the program hands it a link.
class ProgramLinkTest : public testing::AppModelTest {
protected:
    void SetUp() override { ASSERT_TRUE(runtime.isValid()); }

    int launchWith(const QStringList &arguments, QString *errors = nullptr)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), runtime.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(CORVANE_PROGRAM), arguments);
        // The reply comes from this thread's event loop: keep it turning.
        if (!eventually([&] { return second.state() == QProcess::NotRunning; }))
            return -1;
        if (errors)
            *errors = QString::fromUtf8(second.readAllStandardError());
        return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    }

    QTemporaryDir runtime;
};

TEST_F(ProgramLinkTest, ASecondLaunchDeliversItsLinkOnceToTheRunningInstanceAndExits)
{
    makeModel();
    const std::optional<QString> socket = [&] {
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        std::optional<QString> path = LinkForwarding::socketPath();
        qunsetenv("XDG_RUNTIME_DIR");
        return path;
    }();
    ASSERT_TRUE(socket.has_value());
    const std::unique_ptr<SingleInstanceLinkServer> server = CorvaneApp::listenForLinks(*socket, *model);
    QSignalSpy requests(model.get(), &AppModel::changed);

    QString errors;
    EXPECT_EQ(launchWith({codexLink}, &errors), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    ASSERT_TRUE(eventually([&] { return requests.count() >= 1; }));
    QTest::qWait(50); // nothing more arrives
    EXPECT_EQ(requests.count(), 1);
    ASSERT_TRUE(model->pendingCodexMcpAuthorization().has_value());
    EXPECT_EQ(model->pendingCodexMcpAuthorization()->clientID, QStringLiteral("codex-cli"));
    EXPECT_EQ(presenter.bringForwardCount, 1);

    // A launch without a link only brings the window forward.
    EXPECT_EQ(launchWith({}), 0);
    ASSERT_TRUE(eventually([&] { return presenter.bringForwardCount == 2; }));
    EXPECT_EQ(requests.count(), 1);

    // Qt's own options and their values are no link either.
    EXPECT_EQ(launchWith({QStringLiteral("-platform"), QStringLiteral("offscreen")}, &errors), 0);
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    ASSERT_TRUE(eventually([&] { return presenter.bringForwardCount == 3; }));
    EXPECT_EQ(requests.count(), 1);
}

// An argument that is no corvane: link is said to be none, whether or not
// Corvane runs, and reaches no running instance.
TEST_F(ProgramLinkTest, AnArgumentThatIsNoLinkIsRefusedAsNoneWithOrWithoutARunningInstance)
{
    makeModel();
    const QString notALink = QStringLiteral("This argument is not a Corvane link. Corvane opens only corvane:// "
                                            "links.\n");
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "Corvane runs" : "Corvane does not run");
        std::unique_ptr<SingleInstanceLinkServer> server;
        if (running) {
            qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
            const std::optional<QString> socket = LinkForwarding::socketPath();
            qunsetenv("XDG_RUNTIME_DIR");
            ASSERT_TRUE(socket.has_value());
            server = CorvaneApp::listenForLinks(*socket, *model);
        }
        for (const QString &argument : {QStringLiteral("notalink"), QStringLiteral("https://corvane.test/x")}) {
            SCOPED_TRACE(argument.toStdString());
            QString errors;
            EXPECT_EQ(launchWith({argument}, &errors), 1);
            EXPECT_EQ(errors, notALink);
        }
        QTest::qWait(50);
        EXPECT_EQ(presenter.bringForwardCount, 0) << "nothing reached the running instance";
    }
}

} // namespace
} // namespace corvane
