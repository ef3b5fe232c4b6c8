#include "features/integrations/IntegrationService.h"

#include "core/APIClient.h"
#include "core/APIError.h"
#include "local/execution/CodexLocalAuthService.h"
#include "support/Await.h"
#include "support/FakeService.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

const QByteArray validAuthorization =
    R"({"auth_mode":"chatgpt","tokens":{"access_token":"at-1","refresh_token":"rt-1"}})";

// Spins the event loop until the condition holds, for at most 5 seconds (a
// bound for a broken test, not a measurement).
bool spinUntil(const std::function<bool()> &condition)
{
    for (int round = 0; round < 500 && !condition(); ++round) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

// A sign-in waited for in the background: how it ended, once it has.
struct PendingSignIn {
    bool finished = false;
    std::optional<NativeCodexConnectionState> state;
    std::exception_ptr error;

    std::optional<CodexLocalAuthError::Kind> failure() const
    {
        if (!error)
            return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const CodexLocalAuthError &authError) {
            return authError.kind();
        } catch (...) {
            return std::nullopt;
        }
    }
};

QCoro::Task<void> collect(QCoro::Task<NativeCodexConnectionState> task, std::shared_ptr<PendingSignIn> into)
{
    try {
        into->state = co_await std::move(task);
    } catch (...) {
        into->error = std::current_exception();
    }
    into->finished = true;
}

// The integration service with the real sign-in of this machine behind it,
// in a home folder of its own whose fake `codex` records each `login` (one
// line "started <pid>" and, when a cancel stops it, "terminated <pid>").
class IntegrationServiceLocalCodexTest : public ::testing::Test {
protected:
    IntegrationServiceLocalCodexTest()
    {
        environment.insert(u"HOME"_s, home.path());
        environment.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
    }

    void installCodex(const QByteArray &afterStart)
    {
        const QString program = path(u".local/bin/codex"_s);
        QDir().mkpath(QFileInfo(program).path());
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The trap is set before "started" is written: a stop that comes
        // as soon as the test sees the login started must find it.
        file.write("#!/bin/sh\n"
                   "log=\"$HOME/login.log\"\n"
                   "trap 'echo \"terminated $$\" >> \"$log\"; exit 3' TERM\n"
                   "echo \"started $$\" >> \"$log\"\n"
                   + afterStart);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A `login` that waits for the user until it is stopped.
    void installWaitingCodex() { installCodex("sleep 30 &\nwait $!\necho \"finished $$\" >> \"$log\"\nexit 0\n"); }

    QString path(const QString &relative) const { return QDir(home.path()).filePath(relative); }

    QStringList loginLog() const
    {
        QFile file(path(u"login.log"_s));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    qsizetype logCount(QStringView prefix) const
    {
        const QStringList lines = loginLog();
        return std::count_if(lines.cbegin(), lines.cend(), [prefix](const QString &line) { return line.startsWith(prefix); });
    }

    LocalCodexAuthenticationMaker maker()
    {
        return [this]() -> std::shared_ptr<LocalCodexAuthentication> {
            ++madeSignIns;
            return std::make_shared<CodexLocalAuthService>(
                CodexLocalAuthService::Surroundings{.homePath = home.path(), .environment = environment,
                                                    .systemLocations = {}});
        };
    }

    std::shared_ptr<PendingSignIn> startConnect(IntegrationService &service)
    {
        auto pending = std::make_shared<PendingSignIn>();
        background.emplace(collect(service.connectCodexLocally(), pending));
        return pending;
    }

    QTemporaryDir home;
    ProcessEnvironment environment;
    FakeService fake;
    QNetworkAccessManager network;
    APIClient client{APIConfiguration::fromBaseURL(fake.baseURL()), &network};
    int madeSignIns = 0;
    // Keeps the background wait of startConnect.
    std::optional<QCoro::Task<void>> background;
};

} // namespace

TEST_F(IntegrationServiceLocalCodexTest, ChecksTheSignInFileAndCancelsNothingWithoutASignIn)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> file;
        bool connected;
    };
    const Case cases[] = {
        {"no sign-in file", std::nullopt, false},
        {"a valid sign-in file", validAuthorization, true},
        {"a file of another mode", R"({"auth_mode":"apikey","tokens":{}})", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(u".codex/auth.json"_s));
        if (c.file) {
            QDir().mkpath(path(u".codex"_s));
            QFile file(path(u".codex/auth.json"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.file);
        }
        IntegrationService service(client, maker());
        service.cancelCodexLocalAuth();

        const NativeCodexConnectionState state = await(service.loadLocalCodexConnection());
        ASSERT_TRUE(state.connection);
        EXPECT_EQ(state.connection->connected, c.connected);
        EXPECT_EQ(state.connection->status, c.connected ? u"connected"_s : u"not_connected"_s);
        EXPECT_EQ(state.connection->accountId, std::nullopt);
        EXPECT_EQ(state.connection->accountEmail, std::nullopt);
        EXPECT_EQ(state.session, std::nullopt);
        EXPECT_FALSE(service.isCodexLocalAuthInProgress());
    }
    EXPECT_EQ(fake.requestCount(), 0);
}

TEST_F(IntegrationServiceLocalCodexTest, ConnectReturnsTheStateTheLoginLeftAndClearsItsSignIn)
{
    installCodex("mkdir -p \"$HOME/.codex\"\nprintf '%s' '" + validAuthorization + "' > \"$HOME/.codex/auth.json\"\n");
    IntegrationService service(client, maker());

    const NativeCodexConnectionState state = await(service.connectCodexLocally());

    EXPECT_TRUE(state.isConnected());
    EXPECT_EQ(state.connection->status, u"connected"_s);
    EXPECT_FALSE(service.isCodexLocalAuthInProgress());
    EXPECT_EQ(logCount(u"started"), 1);
}

TEST_F(IntegrationServiceLocalCodexTest, AFailedLoginIsThrownUnchangedAndClearsItsSignIn)
{
    installCodex("exit 1\n");
    IntegrationService service(client, maker());

    const std::optional<CodexLocalAuthError> error = failureOf<CodexLocalAuthError>(service.connectCodexLocally());

    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), CodexLocalAuthError::Kind::loginFailed);
    EXPECT_FALSE(service.isCodexLocalAuthInProgress());
}

TEST_F(IntegrationServiceLocalCodexTest, ACancelStopsTheRunningLoginAndTheConnectFailsAsCancelled)
{
    installWaitingCodex();
    IntegrationService service(client, maker());
    const std::shared_ptr<PendingSignIn> signIn = startConnect(service);
    ASSERT_TRUE(spinUntil([&] { return logCount(u"started") == 1; }));

    // A check meanwhile reads the file and leaves the sign-in running.
    const NativeCodexConnectionState found = await(service.loadLocalCodexConnection());
    EXPECT_FALSE(found.isConnected());
    EXPECT_TRUE(service.isCodexLocalAuthInProgress());
    EXPECT_FALSE(signIn->finished);

    service.cancelCodexLocalAuth();

    ASSERT_TRUE(spinUntil([&] { return signIn->finished; }));
    EXPECT_EQ(signIn->failure(), CodexLocalAuthError::Kind::cancelled);
    EXPECT_EQ(logCount(u"terminated"), 1);
    EXPECT_FALSE(service.isCodexLocalAuthInProgress());
}

TEST_F(IntegrationServiceLocalCodexTest, ASecondSignInStopsTheFirstAndIsTheOneACancelReaches)
{
    installWaitingCodex();
    IntegrationService service(client, maker());
    const std::shared_ptr<PendingSignIn> first = startConnect(service);
    ASSERT_TRUE(spinUntil([&] { return logCount(u"started") == 1; }));

    auto second = std::make_shared<PendingSignIn>();
    QCoro::Task<void> secondTask = collect(service.connectCodexLocally(), second);
    ASSERT_TRUE(spinUntil([&] { return logCount(u"started") == 2; }));

    // The replaced login is stopped rather than left running beyond any cancel.
    ASSERT_TRUE(spinUntil([&] { return first->finished; }));
    EXPECT_EQ(first->failure(), CodexLocalAuthError::Kind::cancelled);
    EXPECT_EQ(logCount(u"terminated"), 1);
    // Its end leaves the second in place.
    EXPECT_TRUE(service.isCodexLocalAuthInProgress());
    EXPECT_FALSE(second->finished);

    service.cancelCodexLocalAuth();
    ASSERT_TRUE(spinUntil([&] { return second->finished; }));
    EXPECT_EQ(second->failure(), CodexLocalAuthError::Kind::cancelled);
    EXPECT_EQ(logCount(u"terminated"), 2);
    EXPECT_EQ(logCount(u"finished"), 0);
    EXPECT_FALSE(service.isCodexLocalAuthInProgress());
    EXPECT_EQ(madeSignIns, 2);
}

TEST_F(IntegrationServiceLocalCodexTest, DestroyingTheServiceStopsTheLoginItHolds)
{
    installWaitingCodex();
    auto service = std::make_unique<IntegrationService>(client, maker());
    const std::shared_ptr<PendingSignIn> signIn = startConnect(*service);
    ASSERT_TRUE(spinUntil([&] { return logCount(u"started") == 1; }));

    service.reset();

    ASSERT_TRUE(spinUntil([&] { return signIn->finished; }));
    EXPECT_EQ(signIn->failure(), CodexLocalAuthError::Kind::cancelled);
    EXPECT_EQ(logCount(u"terminated"), 1);
    EXPECT_EQ(logCount(u"finished"), 0);
}

TEST_F(IntegrationServiceLocalCodexTest, WithoutAMakerTheCheckFindsNothingAndAConnectFails)
{
    IntegrationService service(client);

    const NativeCodexConnectionState state = await(service.loadLocalCodexConnection());
    EXPECT_FALSE(state.isConnected());
    EXPECT_EQ(state.connection->status, u"not_connected"_s);

    const std::optional<APIError> error = failureOf<APIError>(service.connectCodexLocally());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::configuration);
    EXPECT_EQ(error->message(), IntegrationService::localCodexUnavailableSentence);
    service.cancelCodexLocalAuth();
}
