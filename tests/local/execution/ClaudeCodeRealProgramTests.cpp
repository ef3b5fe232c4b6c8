// The real Claude Code program, as installed from npm into the build tree by
// scripts/install-agents. It only ever reaches loopback: a fresh HOME, its
// model API at a closed 127.0.0.1 port, no non-essential traffic, and, where
// this user may make one, a network namespace holding only loopback.
#include "local/execution/ClaudeExecutionProvider.h"

#include "local/execution/ClaudeCodeCredentialError.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "support/Await.h"
#include "support/Printers.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString realProgram = QStringLiteral(CORVANE_AGENTS_DIR "/node_modules/.bin/claude");
const QString unshare = u"/usr/bin/unshare"_s;

// Whether `unshare -n` works here (it needs root or user namespaces).
bool canIsolateNetwork()
{
    static const bool can = [] {
        if (!QFileInfo(unshare).isExecutable())
            return false;
        try {
            const ProcessResult result =
                await(ProcessRunner().run(ProcessRequest{.program = unshare, .arguments = {u"-n"_s, u"/bin/true"_s}}));
            return result.succeeded();
        } catch (const std::exception &) {
            return false;
        }
    }();
    return can;
}

quint16 closedLoopbackPort()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Runs commands of the real program the way the provider's own runner does,
// with the loopback fences added to the environment the provider built.
class LoopbackProgram {
public:
    LoopbackProgram() : m_port(closedLoopbackPort()) {}

    ClaudeCommandRunner runner() const
    {
        const ClaudeCommandRunner inner = ClaudeExecutionProvider::processCommandRunner(ProcessRunner(), 60s);
        const QString home = m_home.path();
        const QString baseURL = u"http://127.0.0.1:%1"_s.arg(m_port);
        const bool isolate = canIsolateNetwork();
        return [inner, home, baseURL, isolate](QString program, QStringList arguments,
                                               ProcessEnvironment environment) {
            environment.insert(u"HOME"_s, home);
            environment.insert(u"ANTHROPIC_BASE_URL"_s, baseURL);
            environment.insert(u"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"_s, u"1"_s);
            if (isolate) {
                arguments.prepend(program);
                arguments.prepend(u"--"_s);
                arguments.prepend(u"-n"_s);
                program = unshare;
            }
            return inner(std::move(program), std::move(arguments), std::move(environment));
        };
    }

    ClaudeExecutionProvider provider(InMemoryKeychainStore &store) const
    {
        ClaudeExecutionProviderOptions options{
            .executableResolver = ClaudeExecutionProvider::candidateResolver({realProgram}),
            .commandRunner = runner(),
        };
        return ClaudeExecutionProvider(ClaudeCodeKeychain(store), std::move(options));
    }

private:
    QTemporaryDir m_home;
    quint16 m_port;
};

// Sets the test program's own ANTHROPIC_API_KEY (the app's environment) and
// puts the old value back.
class ScopedAppKey {
public:
    explicit ScopedAppKey(const QByteArray &value)
    {
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedAppKey()
    {
        if (m_saved)
            qputenv(name, *m_saved);
        else
            qunsetenv(name);
    }
    ScopedAppKey(const ScopedAppKey &) = delete;
    ScopedAppKey &operator=(const ScopedAppKey &) = delete;

private:
    static constexpr const char *name = "ANTHROPIC_API_KEY";
    std::optional<QByteArray> m_saved;
};

class ClaudeCodeRealProgramTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFileInfo(realProgram).isExecutable())
            GTEST_SKIP() << "the real Claude Code program is not installed at " << realProgram.toStdString()
                         << "; run scripts/install-agents <build folder>";
    }
};

TEST_F(ClaudeCodeRealProgramTests, WithoutASignInItNeedsAConnection)
{
    LoopbackProgram program;
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = program.provider(store);

    EXPECT_EQ(await(provider.connectionState()), ClaudeCodeConnectionState::needsConnection);
    const auto error = failureOf<ClaudeCodeCredentialError>(provider.makeInvocation(u"Hello"_s, std::nullopt,
                                                                                    std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), ClaudeCodeCredentialError::Kind::notAuthenticated);
}

TEST_F(ClaudeCodeRealProgramTests, AnAPIKeyReachesItOnlyThroughTheAPIKeyRun)
{
    const QString key = u"sk-ant-api03-loopback-only-0000000000"_s;
    // The app's own key would sign the program in, but the status check
    // never hands it on.
    ScopedAppKey appKey(key.toUtf8());
    LoopbackProgram program;
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = program.provider(store);
    EXPECT_EQ(await(provider.connectionState()), ClaudeCodeConnectionState::needsConnection);

    // The stored key, through the run's environment, does sign it in.
    await(provider.keychain().saveAPIKey(key));
    const LocalProviderInvocation invocation = await(provider.makeAPIKeyInvocation(u"Hello"_s, std::nullopt,
                                                                                   std::nullopt));
    const ClaudeCommandRunner runner = program.runner();
    const ClaudeCodeCommandResult status =
        await(runner(invocation.executable, ClaudeExecutionProvider::statusCommand, invocation.environment));
    EXPECT_EQ(status.status, 0) << status.standardError.toStdString();
    const QJsonObject reply = QJsonDocument::fromJson(status.standardOutput.toUtf8()).object();
    EXPECT_EQ(reply.value(u"loggedIn"_s).toBool(), true) << status.standardOutput.toStdString();
    EXPECT_EQ(reply.value(u"apiKeySource"_s).toString(), u"ANTHROPIC_API_KEY"_s);
    EXPECT_FALSE(status.standardOutput.contains(key));
}

} // namespace
