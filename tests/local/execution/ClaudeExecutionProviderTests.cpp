#include "local/execution/ClaudeExecutionProvider.h"
#include "local/execution/AgentProgramLocations.h"

#include "local/execution/ClaudeCodeCredentialError.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace corvane;
using namespace corvane::testing;
using namespace std::chrono_literals;
using namespace Qt::Literals::StringLiterals;

namespace {

using CredentialKind = ClaudeCodeCredentialError::Kind;

const QString prompt = QStringLiteral("Fix the flaky test — café ✓");

// A status reply the real program gives, with members the provider ignores.
const QByteArray loggedInReply = R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty"})";

// The arguments a fake recorded as its count and then each one, each
// ended by a NUL byte (a shell's printf cannot tell no argument from one
// empty argument otherwise).
QStringList countedArguments(const QByteArray &record)
{
    const QList<QByteArray> parts = record.split('\0');
    const qsizetype count = parts.isEmpty() ? 0 : parts.first().toLongLong();
    QStringList arguments;
    for (qsizetype i = 1; i <= count && i < parts.size(); ++i)
        arguments << QString::fromUtf8(parts[i]);
    return arguments;
}

// A folder with a fake `claude` (a /bin/sh script) that writes what it was
// started with into the folder: `status-arguments`, `environment` and,
// for other commands, `arguments` and `folder`.
class FakeClaude {
public:
    FakeClaude() : FakeClaude(QStringLiteral("bin")) {}
    explicit FakeClaude(const QString &folderName)
    {
        EXPECT_TRUE(QDir(m_root.path()).mkpath(folderName));
        m_program = QDir(m_root.path()).filePath(folderName + QStringLiteral("/claude"));
    }

    // The status command answers `statusBody` (shell text); every other
    // command records itself and exits with `otherStatus`.
    void write(const QByteArray &statusBody, int otherStatus = 0) const
    {
        const QByteArray records = QFile::encodeName(m_root.path());
        const QByteArray script = "#!/bin/sh\n"
                                  "records='" + records + "'\n"
                                  "env > \"$records/environment\"\n"
                                  "if [ \"$1 $2\" = 'auth status' ]; then\n"
                                  "  printf '%s\\0' \"$#\" \"$@\" > \"$records/status-arguments\"\n"
                                  + statusBody + "\nfi\n"
                                  "printf '%s\\0' \"$#\" \"$@\" > \"$records/arguments\"\n"
                                  "pwd > \"$records/folder\"\n"
                                  "exit " + QByteArray::number(otherStatus) + "\n";
        writeExecutable(m_program, script);
    }

    static void writeExecutable(const QString &path, const QByteArray &script)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    const QString &program() const { return m_program; }
    QString path(const QString &name) const { return QDir(m_root.path()).filePath(name); }
    bool recorded(const QString &name) const { return QFileInfo::exists(path(name)); }

    QByteArray record(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList recordedArguments(const QString &name) const
    {
        return countedArguments(record(name));
    }
    ProcessEnvironment recordedEnvironment() const
    {
        ProcessEnvironment environment;
        for (const QByteArray &line : record(QStringLiteral("environment")).split('\n')) {
            const qsizetype equals = line.indexOf('=');
            if (equals > 0)
                environment.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
        }
        return environment;
    }

    ClaudeExecutionProvider provider(InMemoryKeychainStore &store, std::chrono::milliseconds timeLimit = 30s,
                                     ClaudeCodeTerminal terminal = ClaudeCodeTerminal()) const
    {
        ClaudeExecutionProviderOptions options{
            .executableResolver = ClaudeExecutionProvider::candidateResolver({m_program}),
            .commandRunner = ClaudeExecutionProvider::processCommandRunner(ProcessRunner(100ms), timeLimit),
            .terminal = std::move(terminal),
        };
        return ClaudeExecutionProvider(ClaudeCodeKeychain(store), std::move(options));
    }

private:
    QTemporaryDir m_root;
    QString m_program;
};

template <typename T>
std::optional<CredentialKind> credentialFailure(QCoro::Task<T> task)
{
    const std::optional<ClaudeCodeCredentialError> error = failureOf<ClaudeCodeCredentialError>(std::move(task));
    return error ? std::optional(error->kind()) : std::nullopt;
}

// --- finding the program -------------------------------------------------

TEST(ClaudeExecutableResolverTests, TakesTheFirstCandidateThatIsAnExecutableFile)
{
    QTemporaryDir folder;
    const QDir root(folder.path());
    const QString plainFile = root.filePath(QStringLiteral("plain/claude"));
    const QString directory = root.filePath(QStringLiteral("directory/claude"));
    const QString first = root.filePath(QStringLiteral("first/claude"));
    const QString second = root.filePath(QStringLiteral("second/claude"));
    for (const QString &name : {QStringLiteral("plain"), QStringLiteral("first"), QStringLiteral("second")})
        ASSERT_TRUE(root.mkpath(name));
    ASSERT_TRUE(root.mkpath(directory));
    QFile plain(plainFile);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    FakeClaude::writeExecutable(first, "#!/bin/sh\n");
    FakeClaude::writeExecutable(second, "#!/bin/sh\n");

    const auto resolver = ClaudeExecutionProvider::candidateResolver(
        {root.filePath(QStringLiteral("missing/claude")), plainFile, directory, first, second});
    EXPECT_EQ(resolver(), first);

    // The system folders come before the home folder, then the Linux
    // places follow, none twice.
    QStringList expected{QStringLiteral("/opt/homebrew/bin/claude"), QStringLiteral("/usr/local/bin/claude"),
                         QDir::home().filePath(QStringLiteral(".local/bin/claude"))};
    for (const QString &candidate : AgentProgramLocations::candidates(QStringLiteral("claude"))) {
        if (!expected.contains(candidate))
            expected.append(candidate);
    }
    EXPECT_EQ(ClaudeExecutionProvider::defaultProgramCandidates(), expected);
}

TEST(ClaudeExecutableResolverTests, WithoutAProgramNothingCanRunAndTheChecksSaySo)
{
    InMemoryKeychainStore store;
    ASSERT_NO_THROW(await(ClaudeCodeKeychain(store).saveAPIKey(QStringLiteral("sk-ant-api03-0123456789abcdef"))));
    QTemporaryDir empty;
    ClaudeExecutionProviderOptions options{
        .executableResolver = ClaudeExecutionProvider::candidateResolver({QDir(empty.path()).filePath(u"claude"_s)}),
    };
    ClaudeExecutionProvider provider(ClaudeCodeKeychain(store), std::move(options));

    EXPECT_EQ(await(provider.connectionState()), ClaudeCodeConnectionState::notInstalled);
    EXPECT_FALSE(await(provider.isConnected()));

    const auto error =
        failureOf<ClaudeCodeCredentialError>(provider.makeInvocation(prompt, std::nullopt, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Claude Code is unavailable on this computer. Install the "
                                                        "official Claude Code CLI and try again."));
    EXPECT_EQ(credentialFailure(provider.makeAPIKeyInvocation(prompt, std::nullopt, std::nullopt)),
              CredentialKind::executableUnavailable);
    EXPECT_EQ(credentialFailure(provider.startTerminalLogin()), CredentialKind::executableUnavailable);
    EXPECT_EQ(credentialFailure(provider.openInTerminal(empty.path())), CredentialKind::executableUnavailable);
    EXPECT_EQ(credentialFailure(provider.signOut()), CredentialKind::executableUnavailable);
    // The planning run checks the connection before it looks for the program.
    EXPECT_EQ(credentialFailure(provider.makePlanInvocation(prompt)), CredentialKind::notAuthenticated);
}

// --- the connection ------------------------------------------------------

struct StatusCase {
    const char *name;
    QByteArray statusBody;
    ClaudeCodeConnectionState expected;
};

void PrintTo(const StatusCase &entry, std::ostream *out)
{
    *out << entry.name;
}

class ClaudeConnectionStateTests : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ClaudeConnectionStateTests, FollowsTheStatusCommand)
{
    const StatusCase &entry = GetParam();
    FakeClaude claude;
    claude.write(entry.statusBody);
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = claude.provider(store, 500ms);

    EXPECT_EQ(await(provider.connectionState()), entry.expected);
    EXPECT_EQ(await(provider.isConnected()), entry.expected == ClaudeCodeConnectionState::connected);
    EXPECT_EQ(claude.recordedArguments(QStringLiteral("status-arguments")),
              (QStringList{QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")}));

    if (entry.expected == ClaudeCodeConnectionState::connected)
        EXPECT_NO_THROW(await(provider.makeInvocation(prompt, std::nullopt, std::nullopt)));
    else
        EXPECT_EQ(credentialFailure(provider.makeInvocation(prompt, std::nullopt, std::nullopt)),
                  CredentialKind::notAuthenticated);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ClaudeConnectionStateTests,
    ::testing::Values(
        StatusCase{"LoggedInWithExtraMembers", "printf '%s' '" + loggedInReply + "'; exit 0",
                   ClaudeCodeConnectionState::connected},
        StatusCase{"LoggedOut", R"(echo '{"loggedIn":false,"authMethod":"none"}'; exit 0)",
                   ClaudeCodeConnectionState::needsConnection},
        StatusCase{"LoggedInButExitOne", "printf '%s' '" + loggedInReply + "'; exit 1",
                   ClaudeCodeConnectionState::needsConnection},
        StatusCase{"PlainText", "echo 'Logged in as someone'; exit 0", ClaudeCodeConnectionState::needsConnection},
        StatusCase{"JSONWithoutLoggedIn", R"(echo '{"authMethod":"claude.ai"}'; exit 0)",
                   ClaudeCodeConnectionState::needsConnection},
        StatusCase{"LoggedInAsText", R"(echo '{"loggedIn":"true"}'; exit 0)",
                   ClaudeCodeConnectionState::needsConnection},
        StatusCase{"NotUTF8", R"(printf '{"loggedIn":true,"name":"\377"}'; exit 0)",
                   ClaudeCodeConnectionState::needsConnection},
        // Hangs past the time limit: its group is stopped and the check
        // answers instead of waiting for ever.
        StatusCase{"Hung", "exec sleep 600", ClaudeCodeConnectionState::needsConnection}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

// --- the agent run -------------------------------------------------------

TEST(ClaudeInvocationTests, BuildsTheRunForTheWorkModeAndSession)
{
    struct Case {
        std::optional<QString> workMode;
        std::optional<QString> sessionID;
        QString model;
        QString effort;
        QStringList tail; // what follows the fixed arguments
    };
    const QString opus = QStringLiteral("claude-opus-5");
    const QString sonnet = QStringLiteral("claude-sonnet-5");
    const QString high = QStringLiteral("high");
    const QString standard = QStringLiteral("standard");
    const QStringList resume = {QStringLiteral("--resume"), QStringLiteral("session-7f3a")};
    const std::vector<Case> cases = {
        {QStringLiteral("deep"), std::nullopt, opus, high, {}},
        {QStringLiteral("DeEp"), QStringLiteral("session-7f3a"), opus, high, resume},
        {QStringLiteral("design"), QString(), sonnet, high, {}},
        {QStringLiteral("standard"), std::nullopt, sonnet, standard, {}},
        {std::nullopt, QStringLiteral("session-7f3a"), sonnet, standard, resume},
    };

    FakeClaude claude;
    claude.write("printf '%s' '" + loggedInReply + "'; exit 0");
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = claude.provider(store);

    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.workMode.value_or(QStringLiteral("<none>")).toStdString());
        const LocalProviderInvocation invocation =
            await(provider.makeInvocation(prompt, entry.workMode, entry.sessionID));
        EXPECT_EQ(invocation.executable, claude.program());
        const QStringList expected = QStringList{QStringLiteral("--print"),
                                                 QStringLiteral("--verbose"),
                                                 QStringLiteral("--output-format"),
                                                 QStringLiteral("stream-json"),
                                                 QStringLiteral("--model"),
                                                 entry.model,
                                                 QStringLiteral("--permission-mode"),
                                                 QStringLiteral("acceptEdits"),
                                                 QStringLiteral("--disallowedTools"),
                                                 QStringLiteral("WebSearch"),
                                                 QStringLiteral("WebFetch")}
                                     + entry.tail;
        EXPECT_EQ(invocation.arguments, expected);
        EXPECT_EQ(invocation.model, entry.model);
        EXPECT_EQ(invocation.reasoningEffort, entry.effort);
        EXPECT_EQ(invocation.input, prompt.toUtf8());
        EXPECT_EQ(invocation.environment, ClaudeExecutionProvider::processEnvironment());
    }
}

TEST(ClaudeInvocationTests, ChildrenNeverSeeTheAppsCredentials)
{
    const QByteArray path = qgetenv("PATH");
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const QString &name : ClaudeExecutionProvider::removedEnvironmentVariables)
        variables.push_back(std::make_unique<ScopedVariable>(name.toUtf8(), "app-secret-" + name.toUtf8()));
    ScopedVariable kept("CORVANE_TEST_KEPT", "kept");

    FakeClaude claude;
    claude.write("printf '%s' '" + loggedInReply + "'; exit 0");
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = claude.provider(store);
    ASSERT_EQ(await(provider.connectionState()), ClaudeCodeConnectionState::connected);

    // What the status command's child really saw, and what a run would get.
    const LocalProviderInvocation invocation = await(provider.makeInvocation(prompt, std::nullopt, std::nullopt));
    for (const ProcessEnvironment &environment : {claude.recordedEnvironment(), invocation.environment}) {
        for (const QString &name : ClaudeExecutionProvider::removedEnvironmentVariables)
            EXPECT_FALSE(environment.contains(name)) << name.toStdString();
        EXPECT_EQ(environment.value(QStringLiteral("DISABLE_AUTOUPDATER")), QStringLiteral("1"));
        EXPECT_EQ(environment.value(QStringLiteral("PATH")), QString::fromLocal8Bit(path));
        EXPECT_EQ(environment.value(QStringLiteral("CORVANE_TEST_KEPT")), QStringLiteral("kept"));
    }
    EXPECT_FALSE(claude.record(QStringLiteral("environment")).contains("app-secret-"));
}

TEST(ClaudeInvocationTests, AnAppWithoutPathGivesItsChildrenTheFallbackPath)
{
    const ProcessEnvironment withoutPath = {{QStringLiteral("HOME"), QStringLiteral("/home/me")}};
    EXPECT_EQ(ClaudeExecutionProvider::processEnvironment(withoutPath),
              (ProcessEnvironment{{QStringLiteral("HOME"), QStringLiteral("/home/me")},
                                  {QStringLiteral("PATH"), ClaudeExecutionProvider::fallbackPath},
                                  {QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1")}}));
}

TEST(ClaudeInvocationTests, PlanningRunIsReadOnlyAndNeedsTheConnection)
{
    FakeClaude claude;
    claude.write("printf '%s' '" + loggedInReply + "'; exit 0");
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = claude.provider(store);

    const LocalProviderInvocation plan = await(provider.makePlanInvocation(prompt));
    EXPECT_EQ(plan.arguments,
              (QStringList{u"--print"_s, u"--verbose"_s, u"--output-format"_s, u"stream-json"_s, u"--model"_s,
                           u"claude-sonnet-5"_s, u"--permission-mode"_s, u"plan"_s, u"--disallowedTools"_s, u"Write"_s,
                           u"Edit"_s, u"Bash"_s, u"WebSearch"_s, u"WebFetch"_s}));
    EXPECT_EQ(plan.model, QStringLiteral("claude-sonnet-5"));
    EXPECT_EQ(plan.reasoningEffort, QStringLiteral("standard"));
    EXPECT_EQ(plan.input, prompt.toUtf8());
    EXPECT_EQ(plan.environment, ClaudeExecutionProvider::processEnvironment());

    claude.write(R"(echo '{"loggedIn":false}'; exit 0)");
    EXPECT_EQ(credentialFailure(provider.makePlanInvocation(prompt)), CredentialKind::notAuthenticated);
}

TEST(ClaudeInvocationTests, APIKeyRunPutsTheStoredKeyOnlyIntoTheChildsEnvironment)
{
    const QString key = QStringLiteral("sk-ant-api03-stored-0123456789");
    ScopedVariable appKey("ANTHROPIC_API_KEY", "sk-ant-app-own-key-0123456789");
    FakeClaude claude;
    claude.write(R"(echo '{"loggedIn":false}'; exit 1)"); // no account: the key is the sign-in
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = claude.provider(store);

    EXPECT_EQ(credentialFailure(provider.makeAPIKeyInvocation(prompt, std::nullopt, std::nullopt)),
              CredentialKind::missingKey);
    store.failCalls(InMemoryKeychainStore::Call::read, KeychainStatus::interactionNotAllowed);
    const auto locked = failureOf<ClaudeCodeCredentialError>(
        provider.makeAPIKeyInvocation(prompt, std::nullopt, std::nullopt));
    ASSERT_TRUE(locked);
    EXPECT_EQ(*locked, ClaudeCodeCredentialError::keychain(osStatus(KeychainStatus::interactionNotAllowed)));
    store.failCalls(InMemoryKeychainStore::Call::read, std::nullopt);

    await(provider.keychain().saveAPIKey(key));
    const LocalProviderInvocation invocation =
        await(provider.makeAPIKeyInvocation(prompt, QStringLiteral("deep"), QStringLiteral("session-1")));
    ProcessEnvironment expected = ClaudeExecutionProvider::processEnvironment();
    expected.insert(QStringLiteral("ANTHROPIC_API_KEY"), key);
    EXPECT_EQ(invocation.environment, expected);
    EXPECT_EQ(invocation.arguments, ClaudeExecutionProvider::runArguments(QStringLiteral("claude-opus-5"),
                                                                         QStringLiteral("session-1")));
    EXPECT_FALSE(invocation.arguments.join(u' ').contains(QStringLiteral("sk-ant")));
    EXPECT_EQ(invocation.model, QStringLiteral("claude-opus-5"));
    EXPECT_EQ(invocation.executable, claude.program());
    // There is no connection check on this road.
    EXPECT_FALSE(claude.recorded(QStringLiteral("status-arguments")));
}

TEST(ClaudeInvocationTests, SignOutRunsLogoutAndRefusesANonZeroExit)
{
    for (const int status : {0, 1}) {
        SCOPED_TRACE(status);
        FakeClaude claude;
        claude.write("exit 0", status);
        InMemoryKeychainStore store;
        ClaudeExecutionProvider provider = claude.provider(store);

        if (status == 0)
            EXPECT_NO_THROW(await(provider.signOut()));
        else
            EXPECT_EQ(credentialFailure(provider.signOut()), CredentialKind::notAuthenticated);
        EXPECT_EQ(claude.recordedArguments(QStringLiteral("arguments")),
                  (QStringList{QStringLiteral("auth"), QStringLiteral("logout")}));
    }
}

// --- waiting for the sign-in ---------------------------------------------

TEST(ClaudeWaitForConnectionTests, PollsUntilConnectedOrTheDeadline)
{
    struct Case {
        const char *name;
        std::chrono::milliseconds timeout;
        std::chrono::milliseconds pollInterval;
        int connectedAtCheck; // 0: never
        int cancelAtSleep;    // 0: never; the sleep of that number is cancelled
        bool cancelledBefore;
        bool expected;
        int expectedChecks;
        std::vector<std::chrono::nanoseconds> expectedSleeps;
    };
    const std::vector<Case> cases = {
        {"ConnectedOnTheThirdCheck", 300s, 2s, 3, 0, false, true, 3, {2s, 2s}},
        {"ShortIntervalIsAQuarterSecond", 300s, 100ms, 2, 0, false, true, 2, {250ms}},
        {"ZeroTimeoutChecksOnce", 0s, 2s, 1, 0, false, true, 1, {}},
        {"ZeroTimeoutNotConnected", 0s, 2s, 0, 0, false, false, 1, {}},
        // Checks at 0, 2 and 4 s, then the deadline's last check.
        {"DeadlinePassesWithOneLastCheck", 5s, 2s, 0, 0, false, false, 4, {2s, 2s, 2s}},
        {"LastCheckAtTheDeadlineCounts", 5s, 2s, 4, 0, false, true, 4, {2s, 2s, 2s}},
        {"CancelledBeforeChecksNothing", 300s, 2s, 1, 0, true, false, 0, {}},
        {"CancelledDuringThePause", 300s, 2s, 0, 2, false, false, 2, {2s, 2s}},
    };

    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        auto now = std::chrono::steady_clock::time_point{} + 1h;
        int checks = 0;
        std::vector<std::chrono::nanoseconds> sleeps;
        CancellationToken cancellation = CancellationToken::create();
        if (entry.cancelledBefore)
            cancellation.cancel();

        ClaudeExecutionProviderOptions options{
            .executableResolver = [] { return QStringLiteral("/opt/claude/bin/claude"); },
            .commandRunner = [&](QString, QStringList, ProcessEnvironment) -> QCoro::Task<ClaudeCodeCommandResult> {
                ++checks;
                const bool connected = checks == entry.connectedAtCheck;
                co_return ClaudeCodeCommandResult{
                    .status = 0,
                    .standardOutput = connected ? QStringLiteral(R"({"loggedIn":true})")
                                                : QStringLiteral(R"({"loggedIn":false})"),
                };
            },
            .clock = [&] { return now; },
            .sleeper = [&](std::chrono::nanoseconds duration, CancellationToken token) -> QCoro::Task<void> {
                sleeps.push_back(duration);
                if (static_cast<int>(sleeps.size()) == entry.cancelAtSleep) {
                    token.cancel();
                    throw CancellationError();
                }
                now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
                co_return;
            },
        };
        InMemoryKeychainStore store;
        const ClaudeExecutionProvider provider(ClaudeCodeKeychain(store), std::move(options));

        EXPECT_EQ(await(provider.waitForConnection(entry.timeout, entry.pollInterval, cancellation)), entry.expected);
        EXPECT_EQ(checks, entry.expectedChecks);
        EXPECT_EQ(sleeps, entry.expectedSleeps);
    }
}

// --- the terminal road ---------------------------------------------------

// A fake terminal emulator that records its arguments, then runs what
// follows "-e" as a real terminal would, from an environment that has an
// Anthropic key of its own (as a terminal server's may).
class FakeTerminal {
public:
    explicit FakeTerminal(int status = 0)
    {
        m_program = QDir(m_root.path()).filePath(QStringLiteral("x-terminal-emulator"));
        const QByteArray records = QFile::encodeName(m_root.path());
        FakeClaude::writeExecutable(m_program, "#!/bin/sh\n"
                                               "printf '%s\\0' \"$#\" \"$@\" > '" + records + "/terminal-arguments'\n"
                                               "[ \"$1\" = -e ] || exit 64\n"
                                               "shift\n"
                                               "ANTHROPIC_API_KEY=sk-ant-terminal-server-key \"$@\"\n"
                                               "exit " + QByteArray::number(status) + "\n");
    }

    ClaudeCodeTerminal terminal() const
    {
        ToolPaths tools;
        tools.terminal = m_program;
        return ClaudeCodeTerminal(tools, ProcessRunner(100ms));
    }
    bool started() const { return QFileInfo::exists(QDir(m_root.path()).filePath(u"terminal-arguments"_s)); }
    QStringList arguments() const
    {
        QFile file(QDir(m_root.path()).filePath(QStringLiteral("terminal-arguments")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return countedArguments(file.readAll());
    }

private:
    QTemporaryDir m_root;
    QString m_program;
};

QStringList unsetArguments()
{
    QStringList arguments;
    for (const QString &name : ClaudeExecutionProvider::removedEnvironmentVariables)
        arguments << QStringLiteral("-u") << name;
    return arguments;
}

// A folder name no shell text would survive.
const QString hostileName = QStringLiteral("it's \"a\" $(touch pwned) `touch pwned` dir");

TEST(ClaudeTerminalTests, SignInRunsTheProgramInATerminalWithoutCredentials)
{
    FakeClaude claude(hostileName);
    claude.write(R"(echo '{"loggedIn":false}'; exit 1)");
    FakeTerminal terminal;
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = claude.provider(store, 30s, terminal.terminal());

    await(provider.startTerminalLogin());

    const QStringList expected = QStringList{u"-e"_s, u"/usr/bin/env"_s} + unsetArguments()
                                 + QStringList{claude.program(), u"auth"_s, u"login"_s, u"--claudeai"_s};
    EXPECT_EQ(terminal.arguments(), expected);
    EXPECT_EQ(claude.recordedArguments(QStringLiteral("arguments")),
              (QStringList{QStringLiteral("auth"), QStringLiteral("login"), QStringLiteral("--claudeai")}));
    EXPECT_FALSE(claude.recordedEnvironment().contains(QStringLiteral("ANTHROPIC_API_KEY")));
    for (const QString &folder : {claude.path(QString()), claude.path(hostileName), QDir::currentPath()})
        EXPECT_FALSE(QFileInfo::exists(QDir(folder).filePath(u"pwned"_s))) << folder.toStdString();
}

TEST(ClaudeTerminalTests, InteractiveSessionStartsInTheFolderOnceConnected)
{
    FakeClaude claude;
    claude.write("printf '%s' '" + loggedInReply + "'; exit 0");
    FakeTerminal terminal;
    InMemoryKeychainStore store;
    ClaudeExecutionProvider provider = claude.provider(store, 30s, terminal.terminal());
    QTemporaryDir worktrees;
    const QString folder = QDir(worktrees.path()).filePath(hostileName);
    ASSERT_TRUE(QDir().mkpath(folder));

    await(provider.openInTerminal(folder));

    const QStringList expected =
        QStringList{u"-e"_s, u"/usr/bin/env"_s, u"-C"_s, folder} + unsetArguments() + QStringList{claude.program()};
    EXPECT_EQ(terminal.arguments(), expected);
    EXPECT_EQ(claude.recordedArguments(QStringLiteral("arguments")), QStringList());
    EXPECT_EQ(claude.record(QStringLiteral("folder")).trimmed(), QFile::encodeName(folder));
    for (const QString &root : {worktrees.path(), folder, QDir::currentPath()})
        EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath(u"pwned"_s))) << root.toStdString();
}

TEST(ClaudeTerminalTests, RefusalsStartNoTerminalOrReportItsFailure)
{
    InMemoryKeychainStore store;
    {
        SCOPED_TRACE("not signed in");
        FakeClaude claude;
        claude.write(R"(echo '{"loggedIn":false}'; exit 0)");
        FakeTerminal terminal;
        ClaudeExecutionProvider provider = claude.provider(store, 30s, terminal.terminal());
        EXPECT_EQ(credentialFailure(provider.openInTerminal(QDir::tempPath())), CredentialKind::notAuthenticated);
        EXPECT_FALSE(terminal.started());
    }
    {
        SCOPED_TRACE("a program path env would take for an assignment");
        FakeClaude claude(QStringLiteral("A=B"));
        claude.write("exit 0");
        FakeTerminal terminal;
        ClaudeExecutionProvider provider = claude.provider(store, 30s, terminal.terminal());
        EXPECT_EQ(credentialFailure(provider.startTerminalLogin()), CredentialKind::executableUnavailable);
        EXPECT_FALSE(terminal.started());
    }
    {
        SCOPED_TRACE("the terminal fails");
        FakeClaude claude;
        claude.write("exit 0");
        FakeTerminal terminal(1);
        ClaudeExecutionProvider provider = claude.provider(store, 30s, terminal.terminal());
        EXPECT_EQ(credentialFailure(provider.startTerminalLogin()), CredentialKind::executableUnavailable);
        EXPECT_TRUE(terminal.started());
    }
    {
        SCOPED_TRACE("no terminal at all");
        FakeClaude claude;
        claude.write("exit 0");
        QTemporaryDir empty;
        ToolPaths tools;
        tools.terminal = QDir(empty.path()).filePath(QStringLiteral("x-terminal-emulator"));
        ClaudeExecutionProvider provider = claude.provider(store, 30s, ClaudeCodeTerminal(tools));
        EXPECT_TRUE(failureOf<ProcessLaunchError>(provider.startTerminalLogin()));
    }
}

} // namespace
