/*
 * Drives a PersonalRunnerService end to end and compares its state, sentence, flags and traffic
 * with tables of cases. A rig stands the service on a loopback HTTP server, a keychain, defaults,
 * a fake systemctl and a launcher script, and logs what each change signal published. Most tests
 * prepare those surroundings, await one action, then inspect the service, the log and the recorded
 * calls; the surroundings have to be in place first, because the service is built on first use and
 * takes some of them at that moment. Start and failure paths go on with a refresh of their own,
 * which tests wait for separately. The last fixture swaps in the real launcher and the desktop
 * keyring.
 */
#include "local/runner/PersonalRunnerService.h"

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "local/runner/PersonalRunnerKeychain.h"
#include "local/runner/PersonalRunnerServiceError.h"
#include "platform/linux/QtKeychainStore.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "FakeServiceManager.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/KeychainTesting.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

namespace corvane {

// Lets a failed expectation print a state by name instead of by number. It has to live in the
// enum's own namespace, where GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(PersonalRunnerLocalState state, std::ostream *out)
{
    // The enumerator's numeric value is the index, so these names must stand in the order of the
    // enum and each state needs one. A state inserted in the middle shifts every name after it,
    // and the lookup has no bounds check.
    static const char *const names[] = {"loading",  "notSetUp", "settingUp", "connectingChatGPT", "chatGPTNotConnected",
                                        "starting", "online",   "busy",      "pausing",           "resuming",
                                        "offline",  "paused",   "disconnecting"};
    *out << names[static_cast<int>(state)];
}

} // namespace corvane

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

using State = PersonalRunnerLocalState;
using Call = InMemoryKeychainStore::Call;
using ErrorCase = PersonalRunnerServiceError::Case;

// Reads and writes share this one path. The method tells a status request (GET) from a change
// (POST), and the "action" in the POST body tells registering from revoking.
const QByteArray runnerPath = "/api/v1/personal-runner";
const QString registration = PersonalRunnerKeychain::registrationAccount;
const QString chatGPT = PersonalRunnerKeychain::chatGPTAccount;
const QString hostIdentity = PersonalRunnerKeychain::hostIdentityAccount;
const QString pauseKey = PersonalRunnerLaunchAgent::defaultsKey;

// Spelled out in full, so the test that uses it pins the exact sentence shown when the connection
// is refused.
const QString unreachableSentence = u"Corvane could not reach the server. Check your connection and try again."_s;

// For cases that carry no parameters. Service tests compare with this result and so check which
// error was shown, while the table below pins the wording itself.
QString textOf(ErrorCase errorCase)
{
    return PersonalRunnerServiceError(errorCase).errorDescription();
}

// --- The error's sentences ---------------------------------------------------

TEST(PersonalRunnerServiceErrorTest, SaysEachCaseInItsOwnWords)
{
    // The parameterised cases show how a sentence is put together: the exists flag is printed as
    // true or false, and a tool's detail follows the full stop after a space, with no full stop of
    // its own. Without a detail the sentence simply ends after the command.
    const struct {
        const char *name;
        PersonalRunnerServiceError error;
        QString text;
    } cases[] = {
        {"helper missing", PersonalRunnerServiceError::helperMissing(u"/opt/c/Helpers/corvane-personal-runner"_s, false),
         u"The Personal Runner helper is not executable at /opt/c/Helpers/corvane-personal-runner (exists: false)."_s},
        {"helper not executable", PersonalRunnerServiceError::helperMissing(u"/x/runner"_s, true),
         u"The Personal Runner helper is not executable at /x/runner (exists: true)."_s},
        {"signature", PersonalRunnerServiceError::codeSignatureUntrusted(u"Corvane.app"_s, u"invalid signature"_s),
         u"macOS cannot validate Corvane.app\u2019s code signature (invalid signature). The runner service was not "
         u"started. Rebuild Corvane with the configured Xcode signing team, then try Start again. Diagnostic logs are "
         u"in ~/Library/Logs/Corvane/."_s},
        {"helper failed", PersonalRunnerServiceError(ErrorCase::helperFailed),
         u"The Personal Runner helper exited before setup completed."_s},
        {"tool failed without detail",
         PersonalRunnerServiceError::launchAgentFailed(u"systemctl"_s, u"--user enable x.service"_s, QString()),
         u"The Personal Runner background service could not run systemctl --user enable x.service."_s},
        {"tool failed with detail",
         PersonalRunnerServiceError::launchAgentFailed(u"launchctl"_s, u"bootstrap gui/501 /p.plist"_s, u"Input/output error"_s),
         u"The Personal Runner background service could not run launchctl bootstrap gui/501 /p.plist. Input/output error"_s},
        {"no workspace", PersonalRunnerServiceError(ErrorCase::missingWorkspace),
         u"Select a workspace before setting up this computer."_s},
        {"write", PersonalRunnerServiceError(ErrorCase::keychainWriteFailed),
         u"The runner credential could not be saved in Keychain."_s},
        {"read", PersonalRunnerServiceError(ErrorCase::keychainReadFailed),
         u"The runner credential could not be read from Keychain."_s},
        {"delete", PersonalRunnerServiceError(ErrorCase::keychainDeleteFailed),
         u"The local runner credentials could not be removed from Keychain."_s},
        {"no ChatGPT credential", PersonalRunnerServiceError(ErrorCase::chatGPTConnectionMissing),
         u"ChatGPT authorization completed without saving a local credential."_s},
        {"foreign configuration", PersonalRunnerServiceError(ErrorCase::launchAgentPlistInvalid),
         u"The Personal Runner launch configuration did not point to this Corvane build. The runner service was not "
         u"started."_s},
        {"stop timed out", PersonalRunnerServiceError(ErrorCase::launchAgentUnloadTimedOut),
         u"The previous Personal Runner service did not stop in time. Please try Start again."_s},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.error.errorDescription(), entry.text);
        // What a screen showing the localized description gets.
        EXPECT_EQ(describeError(entry.error), entry.text);
    }
}

// --- The rig -------------------------------------------------------------

class SignedInSession final : public SessionProviding {
public:
    // Hands out the same token whatever its argument is, so a request is not held up by
    // authentication. The user id below stays empty.
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return std::optional<QString>(u"token-abc"_s);
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(u"ws-a"_s); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }
};

// The ASSERT returns from this helper alone and not from the calling test, which then goes on with
// the failure recorded.
void writeExecutable(const QString &path, const QByteArray &script)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(script);
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Single quotes keep spaces and dollar signs in a path literal for the shell. Nothing is escaped,
// so the path must not contain a single quote itself.
QByteArray quoted(const QString &path)
{
    return "'" + path.toUtf8() + "'";
}

// Stands in for the launch agent's waits and completes at once, so a test in which the service
// does not stop reaches its timeout without real time passing.
QCoro::Task<void> noSleep(std::chrono::nanoseconds, CancellationToken)
{
    co_return;
}

// One runner record as the server writes it. Tests recognise the record by "runner-9"; for example
// runnerJSON(true, false) ends in "online":true,"busy":false.
QByteArray runnerJSON(bool online, bool busy)
{
    return R"({"id":"runner-9","displayName":"Test Mac","enabled":true,"online":)" + QByteArray(online ? "true" : "false")
        + R"(,"busy":)" + QByteArray(busy ? "true" : "false") + "}";
}

// The shape of a status answer, with the record under "runner". A registration answer has a
// credential beside it, and is built from the bare record instead.
QByteArray runnerReply(bool online, bool busy)
{
    return R"({"runner":)" + runnerJSON(online, busy) + "}";
}

// An explicit null, as distinct from "{}", where the key is missing. The refresh table covers
// both, and both must read as no runner.
const QByteArray noRunnerReply = R"({"runner":null})";

// Everything a service stands on, real where it can be: the loopback
// service, the REST client, an in-memory keychain and defaults, a fake
// systemctl and a launcher script in a temporary installation.
class ServiceRig {
public:
    // What the service published, one entry per changed().
    struct Seen {
        State state;
        std::optional<QString> errorMessage;
        bool localStateKnown;
    };

    // The status path has an answer from the start, so a follow-up refresh in a test that routed
    // nothing finds an online, idle runner.
    ServiceRig() { route(runnerReply(true, false)); }

    // Built on the first call and kept until dropService(). The choice of keychain and the launch
    // agent options are settled by that call, so realKeychain must be set before it. Workspace,
    // computer name and switch are read through lambdas, so a later change to those members is
    // still seen.
    PersonalRunnerService &service()
    {
        if (!m_service) {
            PersonalRunnerEnvironment environment;
            environment.keychain = realKeychain ? realKeychain : std::shared_ptr<KeychainStore>(keychain);
            environment.defaults = &defaults;
            environment.launchAgent = launchAgentOptions();
            environment.computerName = [this] { return computerName; };
            environment.isSettingsUIEnabled = [this] { return switchOn; };
            m_service = std::make_unique<PersonalRunnerService>(
                client, [this] { return workspace; }, std::move(environment));
            // Connected after construction, so seen holds what later actions publish. With the
            // service as the context object the connection ends together with it.
            QObject::connect(m_service.get(), &PersonalRunnerService::changed, m_service.get(), [this] {
                seen.append(Seen{m_service->state(), m_service->errorMessage(), m_service->localStateKnown()});
            });
        }
        return *m_service;
    }
    // Destroys the service while its tasks may still be pending. The next service() builds a new
    // one over the same keychain, defaults and server, and seen is not cleared.
    void dropService() { m_service.reset(); }

    // Places every folder under the temporary directory and takes the tools from the fake manager,
    // so no test reaches the user's own units or logs. Kept apart from service() because one test
    // builds its own service from the same options.
    PersonalRunnerLaunchAgentOptions launchAgentOptions() const
    {
        PersonalRunnerLaunchAgentOptions options;
        options.manager = PersonalRunnerServiceManager::systemd;
        options.tools = manager.tools();
        options.bundleRoot = launcher.bundleRoot();
        options.homeFolder = temp.path() + u"/home"_s;
        options.unitFolder = temp.path() + u"/home/.config/systemd/user"_s;
        options.logsFolder = temp.path() + u"/home/.local/state/Corvane/logs"_s;
        options.userID = 1000;
        options.sleep = noSleep;
        return options;
    }

    // The state published with the first sentence: what a failure left,
    // before the refresh that follows it (which may end at once, when only
    // the in-memory keychain and the pause flag are read).
    std::optional<State> stateWithTheFirstSentence() const
    {
        // With published entries {starting, none}, {loading, "A"}, {online, "A"} the answer is
        // loading. No sentence at all gives nullopt, which differs from every expected state.
        for (const Seen &entry : seen) {
            if (entry.errorMessage)
                return entry.state;
        }
        return std::nullopt;
    }

    // A service that no stop ever stops.
    void makeStuck() { manager.setRunningChecks(1000); }
    // Counts systemctl calls that have the word as a whole argument, so "stop" does not match
    // inside a longer one. Calls to other tools are left out.
    qsizetype runs(const QString &subcommand) const
    {
        qsizetype total = 0;
        for (const FakeServiceCall &call : manager.calls())
            total += call.tool == u"systemctl"_s && call.arguments.contains(subcommand) ? 1 : 0;
        return total;
    }

    // A later call takes the place of the earlier answer, which is how a test turns a good server
    // into a failing one between two refreshes.
    void route(QByteArray body, int status = 200)
    {
        fake.route("GET", runnerPath, FakeReply::json(status, std::move(body)));
    }
    // Registration and revocation both arrive here, so a test routes the answer for the one it is
    // about to trigger.
    void routePost(QByteArray body, int status = 200)
    {
        fake.route("POST", runnerPath, FakeReply::json(status, std::move(body)));
    }

    // Presence is what these items stand for in the tests, so the content is a placeholder and not
    // the JSON a registration writes.
    void store(const QString &account) { keychain->setValue(item(account), "secret"); }
    // Looks at the store directly rather than through the calls that can be made to fail: a
    // registration test asks this after reads were set to fail and still expects the item to be
    // found.
    bool holds(const QString &account) const { return keychain->value(item(account)).has_value(); }
    static KeychainItem item(const QString &account)
    {
        return KeychainItem{.service = PersonalRunnerKeychain::service, .account = account};
    }
    // Three answers matter: nullopt when the flag was not written, false when it was cleared, true
    // when paused. A failed pause on a fresh rig must leave nullopt, not false.
    std::optional<bool> pauseFlag() const { return defaults.boolean(pauseKey); }

    // Counts by method on the runner path alone, so tests can tell a follow-up refresh (GET) from
    // the action itself (POST). The fake's requestCount() covers the two together.
    int requests(const QByteArray &method) const
    {
        int total = 0;
        for (const RecordedRequest &request : fake.requests())
            total += request.method == method && request.path == runnerPath ? 1 : 0;
        return total;
    }
    // Requests of a follow-up come by themselves; wait for them and for the
    // service to have taken in their answer.
    bool waitFor(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 10000); }

    // A refresh with the local items and the agent as given, ending in the
    // service's answer.
    void refreshWith(bool registered, bool connected, bool active, const QByteArray &reply)
    {
        // False adds nothing but also removes nothing, so items stored by an earlier call stay.
        // The pause flag is left alone too; a test that wants it set does so before calling this.
        if (registered)
            store(registration);
        if (connected)
            store(chatGPT);
        manager.setRunning(active);
        route(reply);
        // On a new rig this is also the call that builds the service, so seen then begins with
        // this refresh.
        await(service().refresh());
    }

    QTemporaryDir temp;
    FakeService fake;
    QNetworkAccessManager network;
    SignedInSession session;
    // Initialised from fake, network and session, which must therefore be declared above it:
    // members are constructed in declaration order.
    APIClient client{APIConfiguration::fromBaseURL(fake.baseURL()), &network, &session};
    std::shared_ptr<InMemoryKeychainStore> keychain = std::make_shared<InMemoryKeychainStore>();
    // When set, the service uses it in place of the in-memory one.
    std::shared_ptr<KeychainStore> realKeychain;
    InMemoryUserDefaults defaults;
    FakeServiceManager manager;
    FakeRunnerLauncher launcher;
    // Empty means no workspace is selected, which registration must report without sending
    // anything.
    std::optional<QString> workspace = u"ws-a"_s;
    QString computerName = u"Test Mac"_s;
    bool switchOn = true;
    // Tests clear this after their preparation, so that first() is the first thing the action
    // under test published.
    QList<Seen> seen;

private:
    // Declared last so that it is destroyed first. The service works with the client and the
    // defaults and calls lambdas that capture this rig, so those must outlive it.
    std::unique_ptr<PersonalRunnerService> m_service;
};

// Tests with a single scenario use the inherited rig. Table tests declare a local ServiceRig
// inside the loop, because the fixture is made once per test and its keychain, counts and flags
// would leak from one case into the next.
class PersonalRunnerServiceTest : public ::testing::Test, public ServiceRig {};

// --- Refresh -------------------------------------------------------------

TEST(PersonalRunnerServiceStateTest, RefreshShowsTheLocalSnapshotThenTheServicesRecord)
{
    // The paused case also means a stopped agent: the loop sets it running for active alone, and
    // writes the flag as true for pausedFlag alone.
    enum class Agent { active, inactive, pausedFlag };
    const struct {
        const char *name;
        bool registered;
        bool connected;
        Agent agent;
        QByteArray reply;
        // Loading here means that nothing local settles the state: registered, connected, running
        // and not paused. Such cases wait for the record, which then gives busy, online or
        // offline; busy wins over online, and counts even when online is false.
        State afterSnapshot;
        State afterAnswer;
    } cases[] = {
        {"nothing here, no runner key", false, false, Agent::inactive, "{}", State::notSetUp, State::notSetUp},
        {"registered here, a null runner", true, true, Agent::active, noRunnerReply, State::loading, State::notSetUp},
        {"a record without the local item", false, true, Agent::active, runnerReply(true, false), State::notSetUp,
         State::notSetUp},
        {"no ChatGPT credential", true, false, Agent::active, runnerReply(true, false), State::chatGPTNotConnected,
         State::chatGPTNotConnected},
        // Here the pause outranks the missing credential; in the snapshot it
        // is the other way round.
        {"paused without ChatGPT", true, false, Agent::pausedFlag, runnerReply(true, false),
         State::chatGPTNotConnected, State::paused},
        {"paused", true, true, Agent::pausedFlag, runnerReply(true, true), State::paused, State::paused},
        {"agent stopped, runner online", true, true, Agent::inactive, runnerReply(true, false), State::offline,
         State::offline},
        {"busy and online", true, true, Agent::active, runnerReply(true, true), State::loading, State::busy},
        {"busy, not online", true, true, Agent::active, runnerReply(false, true), State::loading, State::busy},
        {"online", true, true, Agent::active, runnerReply(true, false), State::loading, State::online},
        {"neither online nor busy", true, true, Agent::active, runnerReply(false, false), State::loading,
         State::offline},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        // Written as false in the other cases rather than left out, so they run with a stored flag
        // that is off. It must precede the refresh, which reads it for the snapshot.
        rig.defaults.setValue(pauseKey, entry.agent == Agent::pausedFlag);
        rig.refreshWith(entry.registered, entry.connected, entry.agent == Agent::active, entry.reply);
        PersonalRunnerService &service = rig.service();

        // Any complete snapshot changes localStateKnown, so it is the first
        // thing published, and always before the answer.
        ASSERT_FALSE(rig.seen.isEmpty());
        EXPECT_TRUE(rig.seen.first().localStateKnown);
        EXPECT_EQ(rig.seen.first().state, entry.afterSnapshot);
        EXPECT_EQ(service.state(), entry.afterAnswer);
        EXPECT_TRUE(service.localStateKnown());
        EXPECT_EQ(service.hasLocalRunnerRegistration(), entry.registered);
        EXPECT_EQ(service.chatGPTConnected(), entry.connected);
        EXPECT_TRUE(service.chatGPTConnectionKnown());
        // The record is kept whenever the server sent one, even where the state is notSetUp
        // because the local item is missing.
        EXPECT_EQ(service.runner().has_value(), entry.reply.contains("runner-9"));
        EXPECT_EQ(service.errorMessage(), std::nullopt);

        const RecordedRequest request = rig.fake.lastRequest();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("x-corvane-caller"), "PersonalRunner.refresh");
        // One refresh makes one request; the local snapshot costs none.
        EXPECT_EQ(rig.fake.requestCount(), 1);
    }
}

// The stored registration and the running agent would both show up in a snapshot. With the switch
// off, neither is looked at, so the state stays at its initial loading and no change is published.
TEST_F(PersonalRunnerServiceTest, DoesNothingWhileTheSwitchIsOff)
{
    switchOn = false;
    store(registration);
    manager.setRunning(true);

    await(service().refresh());

    EXPECT_EQ(fake.requestCount(), 0);
    EXPECT_EQ(keychain->callCount(Call::read), 0);
    EXPECT_EQ(manager.commandLines(), QStringList());
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(service().state(), State::loading);
    EXPECT_FALSE(service().localStateKnown());
    EXPECT_FALSE(service().hasLocalRunnerRegistration());
}

TEST_F(PersonalRunnerServiceTest, RefreshesCalledDuringOneShareItsRequest)
{
    refreshWith(true, true, true, runnerReply(true, false));
    ASSERT_EQ(fake.requestCount(), 1);
    // The first refresh sets the measure. Comparing with twice these counts keeps the test valid
    // if a snapshot comes to need more reads or queries.
    const int readsOfOneSnapshot = keychain->callCount(Call::read);
    const qsizetype queriesOfOneSnapshot = manager.calls().size();

    // A QCoro task starts running when it is called, so the second and third calls arrive while
    // the first is still in progress and join it. Together they add one request: the count goes
    // from 1 to 2, not to 4.
    QCoro::Task<void> first = service().refresh();
    QCoro::Task<void> second = service().refresh();
    QCoro::Task<void> third = service().refresh();
    // Awaited out of order, so that each caller is shown to finish whether or not the one that
    // began the refresh was awaited first.
    await(std::move(third));
    await(std::move(first));
    await(std::move(second));

    EXPECT_EQ(fake.requestCount(), 2);
    EXPECT_EQ(keychain->callCount(Call::read), 2 * readsOfOneSnapshot);
    EXPECT_EQ(manager.calls().size(), 2 * queriesOfOneSnapshot);
    EXPECT_EQ(service().state(), State::online);

    // Once it has ended, the next refresh asks again.
    await(service().refresh());
    EXPECT_EQ(fake.requestCount(), 3);
}

TEST_F(PersonalRunnerServiceTest, AFailedKeychainTestLeavesTheFlagsAsTheyWere)
{
    const struct {
        const char *name;
        bool refreshedBefore;
        // From the start the registration flag is still false, so even an online record reads as
        // notSetUp. After a complete snapshot the flags remain true, and the same record gives
        // online.
        State state; // by the record, from the flags as they were
    } cases[] = {
        {"from the start", false, State::notSetUp},
        {"after a complete snapshot", true, State::online},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        if (entry.refreshedBefore)
            rig.refreshWith(true, true, true, runnerReply(true, false));
        else
            rig.manager.setRunning(true);
        rig.keychain->failCalls(Call::read, KeychainStatus::interactionNotAllowed, std::nullopt, 1);
        rig.route(runnerReply(true, false));
        // Drops what the preparing refresh published, so first() below belongs to the refresh
        // whose keychain read fails.
        rig.seen.clear();

        await(rig.service().refresh());

        const PersonalRunnerService &service = rig.service();
        EXPECT_FALSE(service.localStateKnown());
        EXPECT_EQ(service.hasLocalRunnerRegistration(), entry.refreshedBefore);
        EXPECT_EQ(service.chatGPTConnected(), entry.refreshedBefore);
        EXPECT_EQ(service.chatGPTConnectionKnown(), entry.refreshedBefore);
        EXPECT_EQ(service.errorMessage(), std::nullopt);
        // Waiting while the snapshot is incomplete; the answer then decides.
        ASSERT_FALSE(rig.seen.isEmpty());
        // Checked for the prepared case alone. There localStateKnown falls from true to false,
        // which must be published before the answer; from the start the service is already loading
        // with nothing known, so the failed snapshot need not change anything.
        if (entry.refreshedBefore) {
            EXPECT_EQ(rig.seen.first().state, State::loading);
        }
        EXPECT_EQ(service.state(), entry.state);
    }
}

TEST_F(PersonalRunnerServiceTest, AFailedAnswerKeepsTheRunnerAndSaysWhy)
{
    const struct {
        const char *name;
        // Decides what is shown without an answer. With a stopped agent the snapshot already says
        // offline and that stands; with a running one it says loading and nothing replaces it.
        bool active;
        FakeReply reply;
        State state;
        QString message;
    } cases[] = {
        {"refused while the agent is stopped", false,
         FakeReply::json(503, R"({"error":"Runner status is being updated."})"), State::offline,
         u"Runner status is being updated."_s},
        // A running agent leaves the decision to the answer, which did not
        // come: still waiting.
        {"refused while it runs", true, FakeReply::json(500, R"({"error":"Runner lookup failed."})"), State::loading,
         u"Runner lookup failed."_s},
        {"an answer that does not decode", true, FakeReply::json(200, R"({"runner":{"id":"runner-9"}})"),
         State::loading, PersonalRunnerService::statusFallback},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        // Gives the service a runner to lose. The checks on runner-9 below show that a failed or
        // undecodable answer does not erase it.
        rig.refreshWith(true, true, true, runnerReply(true, false));
        rig.manager.setRunning(entry.active);
        rig.fake.route("GET", runnerPath, entry.reply);

        await(rig.service().refresh());

        EXPECT_EQ(rig.service().state(), entry.state);
        EXPECT_EQ(rig.service().errorMessage(), entry.message);
        ASSERT_TRUE(rig.service().runner().has_value());
        EXPECT_EQ(rig.service().runner()->id, u"runner-9"_s);

        // The next good answer clears the sentence.
        rig.manager.setRunning(true);
        rig.route(runnerReply(true, false));
        await(rig.service().refresh());
        EXPECT_EQ(rig.service().errorMessage(), std::nullopt);
        EXPECT_EQ(rig.service().state(), State::online);
    }
}

TEST_F(PersonalRunnerServiceTest, AFailedAnswerWithoutARegistrationShowsSetUp)
{
    manager.setRunning(true);
    // A client of its own, pointed at an address that refuses connections, and so a service of its
    // own: the rig's service is tied to the rig's client. Its changes are not recorded in seen.
    APIClient unreachable{APIConfiguration::fromBaseURL(FakeService::refusingURL()), &network, &session};
    PersonalRunnerEnvironment environment;
    environment.keychain = keychain;
    environment.defaults = &defaults;
    environment.launchAgent = launchAgentOptions();
    environment.isSettingsUIEnabled = [] { return true; };
    PersonalRunnerService offline(unreachable, [] { return std::optional<QString>(u"ws-a"_s); }, environment);

    await(offline.refresh());

    // The agent runs, yet the state is not loading as in the test above: without a registration
    // the snapshot already settles on notSetUp, and the failed request adds just the sentence.
    EXPECT_EQ(offline.state(), State::notSetUp);
    EXPECT_EQ(offline.errorMessage(), unreachableSentence);
    EXPECT_EQ(offline.runner(), std::nullopt);
}

TEST_F(PersonalRunnerServiceTest, AServiceGoneMidwayIsLeftAlone)
{
    store(registration);
    store(chatGPT);
    manager.setRunning(true);
    // Two tasks are left hanging when the service is destroyed: the one doing the work and the one
    // that joined it. Both must still complete, without touching the object that is gone.
    QCoro::Task<void> refreshing = service().refresh();
    QCoro::Task<void> joining = service().refresh();
    dropService();
    await(std::move(refreshing));
    await(std::move(joining));

    // A failed start's follow-up refresh finds nothing to refresh.
    makeStuck();
    // This call builds a second service over the same rig, since the first was dropped.
    QCoro::Task<void> starting = service().start();
    dropService();
    await(std::move(starting));
    // The start did not succeed, so it must not have written the pause flag. The single GET is
    // from the refresh above; a follow-up refresh would have made it two.
    EXPECT_EQ(defaults.boolean(pauseKey), std::nullopt);
    EXPECT_EQ(requests("GET"), 1);
}

// --- Set up this computer --------------------------------------------------

const QByteArray registrationReply =
    R"({"runner":)" + runnerJSON(false, false) + R"(,"credential":"runner-secret-1"})";

TEST_F(PersonalRunnerServiceTest, RegisterWithoutAWorkspaceSendsNothing)
{
    workspace.reset();
    // Routed although no request is expected, so that one sent by mistake would be answered and
    // counted rather than fail for a different reason.
    routePost(registrationReply);

    await(service().registerRunner());

    EXPECT_EQ(fake.requestCount(), 0);
    EXPECT_TRUE(keychain->items().isEmpty());
    EXPECT_EQ(service().errorMessage(), textOf(ErrorCase::missingWorkspace));
    EXPECT_EQ(service().state(), State::notSetUp);
    EXPECT_EQ(service().runner(), std::nullopt);
    ASSERT_FALSE(seen.isEmpty());
    // Setting up is published before the workspace is checked, then replaced by notSetUp together
    // with the sentence.
    EXPECT_EQ(seen.first().state, State::settingUp);
}

TEST_F(PersonalRunnerServiceTest, RegisterStoresTheRegistrationThenTestsForChatGPT)
{
    const struct {
        const char *name;
        bool connected;
        // The new record is neither online nor busy, so with a ChatGPT credential it reads as
        // offline. Without one, the missing credential is shown instead.
        State state;
    } cases[] = {
        {"ChatGPT already connected", true, State::offline},
        {"ChatGPT not connected", false, State::chatGPTNotConnected},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        if (entry.connected)
            rig.store(chatGPT);
        rig.routePost(registrationReply);

        await(rig.service().registerRunner());

        PersonalRunnerService &service = rig.service();
        EXPECT_EQ(service.state(), entry.state);
        EXPECT_EQ(service.errorMessage(), std::nullopt);
        EXPECT_TRUE(service.chatGPTConnectionKnown());
        EXPECT_EQ(service.chatGPTConnected(), entry.connected);
        ASSERT_TRUE(service.runner().has_value());
        EXPECT_EQ(service.runner()->id, u"runner-9"_s);
        // Read from the keychain by the next refresh, not assumed.
        EXPECT_FALSE(service.hasLocalRunnerRegistration());

        // Exactly one request: registration takes the runner from the POST's own answer and does
        // not refresh afterwards.
        ASSERT_EQ(rig.fake.requestCount(), 1);
        const RecordedRequest request = rig.fake.lastRequest();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("x-corvane-caller"), "PersonalRunner.register");
        EXPECT_EQ(request.header("content-type"), "application/json");
        // Compared as text, so the order of the keys counts here. The stored item below is
        // compared as an object, where it does not.
        EXPECT_EQ(request.body, R"({"action":"register","displayName":"Test Mac"})");

        // A missing item becomes empty data and then an empty object, so the comparison fails with
        // a readable difference. The item has to carry the server address and the workspace beside
        // the id and the credential.
        const QJsonObject stored =
            QJsonDocument::fromJson(rig.keychain->value(ServiceRig::item(registration)).value_or(QByteArray())).object();
        EXPECT_EQ(stored, (QJsonObject{{u"runnerId"_s, u"runner-9"_s},
                                       {u"credential"_s, u"runner-secret-1"_s},
                                       {u"baseUrl"_s, rig.client.baseURL().toString()},
                                       {u"workspaceId"_s, u"ws-a"_s}}));
    }
}

// An empty computer name falls back to the host name. The expectation asks Qt for that name at run
// time, so it holds on whichever machine runs the test.
TEST_F(PersonalRunnerServiceTest, RegisterNamesTheComputerByItsHostWhenItHasNoName)
{
    computerName.clear();
    routePost(registrationReply);

    await(service().registerRunner());

    const QJsonObject body = QJsonDocument::fromJson(fake.lastRequest().body).object();
    EXPECT_EQ(body.value(u"displayName").toString(), QSysInfo::machineHostName());
}

TEST_F(PersonalRunnerServiceTest, RegisterFailuresLeaveTheRunnerAsItWas)
{
    // The faults follow the order of the work: the request, its answer, saving the credential,
    // then looking for ChatGPT. What is left behind depends on how far it got; only the last fault
    // leaves a stored registration and a newly known runner.
    enum class Fault { refused, unreadable, keychainWrite, chatGPTTest };
    const struct {
        const char *name;
        Fault fault;
        // A known runner changes the state after a refusal: loading instead of notSetUp, although
        // no registration is stored in either case.
        bool knownRunner; // from an earlier refresh
        State state;
        QString message;
    } cases[] = {
        {"refused", Fault::refused, false, State::notSetUp, u"Registration is closed for this workspace."_s},
        {"refused, a runner known", Fault::refused, true, State::loading,
         u"Registration is closed for this workspace."_s},
        {"a reply without credential", Fault::unreadable, false, State::notSetUp, PersonalRunnerService::registerFallback},
        {"the keychain write", Fault::keychainWrite, false, State::notSetUp, textOf(ErrorCase::keychainWriteFailed)},
        // The runner is known by then.
        {"the ChatGPT test", Fault::chatGPTTest, false, State::loading, textOf(ErrorCase::keychainReadFailed)},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        if (entry.knownRunner)
            rig.refreshWith(false, false, false, runnerReply(false, false));
        switch (entry.fault) {
        case Fault::refused:
            rig.routePost(R"({"error":"Registration is closed for this workspace."})", 403);
            break;
        case Fault::unreadable:
            rig.routePost(R"({"runner":)" + runnerJSON(false, false) + "}");
            break;
        case Fault::keychainWrite:
            rig.routePost(registrationReply);
            // Failing the update calls is enough to make the save fail, and nothing is left in the
            // keychain.
            rig.keychain->failCalls(Call::update, KeychainStatus::interactionNotAllowed);
            break;
        case Fault::chatGPTTest:
            rig.routePost(registrationReply);
            rig.keychain->failCalls(Call::read, KeychainStatus::interactionNotAllowed);
            break;
        }

        await(rig.service().registerRunner());

        PersonalRunnerService &service = rig.service();
        EXPECT_EQ(service.state(), entry.state);
        EXPECT_EQ(service.errorMessage(), entry.message);
        // Trace for a refusal: with an earlier refresh the old runner is still there, without one
        // there is none. For the keychain write the server has already answered with a record, but
        // the service must not take it over.
        EXPECT_EQ(service.runner().has_value(), entry.knownRunner || entry.fault == Fault::chatGPTTest);
        EXPECT_EQ(rig.holds(registration), entry.fault == Fault::chatGPTTest);
        // No refresh follows a registration.
        EXPECT_EQ(rig.requests("GET"), entry.knownRunner ? 1 : 0);
    }
}

// --- Connect ChatGPT -------------------------------------------------------

TEST_F(PersonalRunnerServiceTest, ConnectChatGPTFailuresSayWhatHappened)
{
    enum class Launcher { exits0, exits1, exits72, missing };
    const struct {
        const char *name;
        Launcher launcher;
        // An earlier refresh that found no credential decides what a failed launcher falls back
        // to: chatGPTNotConnected when the absence is known, loading when nothing has been read
        // yet.
        bool testedAbsentBefore;
        State state;
        QString message;
        bool tested; // the credential test ran
    } cases[] = {
        {"the launcher fails", Launcher::exits1, false, State::loading, textOf(ErrorCase::helperFailed), false},
        {"its own failure status", Launcher::exits72, false, State::loading, textOf(ErrorCase::helperFailed), false},
        {"the launcher fails, ChatGPT known absent", Launcher::exits1, true, State::chatGPTNotConnected,
         textOf(ErrorCase::helperFailed), false},
        {"no credential stored", Launcher::exits0, false, State::chatGPTNotConnected,
         textOf(ErrorCase::chatGPTConnectionMissing), true},
        // Its sentence names a folder, which the user is not shown.
        {"no launcher", Launcher::missing, false, State::loading, PersonalRunnerService::connectChatGPTFallback,
         false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        if (entry.testedAbsentBefore)
            rig.refreshWith(true, false, false, runnerReply(false, false));
        switch (entry.launcher) {
        // The launcher's script needs no change here: it exits 0 as it stands, but stores no
        // credential, so the failure is found by the keychain read that follows.
        case Launcher::exits0:
            break;
        case Launcher::exits1:
            rig.launcher.setBody("exit 1\n");
            break;
        case Launcher::exits72:
            rig.launcher.setBody("exit 72\n");
            break;
        case Launcher::missing:
            rig.launcher.remove();
            break;
        }
        // The preparing refresh reads the keychain too, so the check below uses the difference:
        // one read after a successful launcher run, none after a failed one.
        const int readsBefore = rig.keychain->callCount(Call::read);
        rig.seen.clear();

        await(rig.service().connectChatGPT());

        PersonalRunnerService &service = rig.service();
        EXPECT_EQ(service.state(), entry.state);
        EXPECT_EQ(service.errorMessage(), entry.message);
        EXPECT_EQ(rig.keychain->callCount(Call::read) - readsBefore, entry.tested ? 1 : 0);
        // Known either from the read just made or from the earlier refresh; a failed launcher must
        // not discard what was known.
        EXPECT_EQ(service.chatGPTConnectionKnown(), entry.tested || entry.testedAbsentBefore);
        EXPECT_FALSE(service.chatGPTConnected());
        // One run with one argument, whatever the exit status, so a failed launcher is not tried
        // again. A removed launcher records nothing.
        const QList<QStringList> expectedRuns{QStringList{PersonalRunnerService::connectChatGPTArgument}};
        EXPECT_EQ(rig.launcher.runs(), entry.launcher == Launcher::missing ? QList<QStringList>() : expectedRuns);
        // Nothing was started.
        EXPECT_EQ(rig.runs(u"restart"_s), 0);
        ASSERT_FALSE(rig.seen.isEmpty());
        EXPECT_EQ(rig.seen.first().state, State::connectingChatGPT);
    }
}

TEST_F(PersonalRunnerServiceTest, ConnectChatGPTStartsTheRunnerOnceTheCredentialIsThere)
{
    refreshWith(true, false, false, runnerReply(true, false));
    ASSERT_EQ(service().state(), State::chatGPTNotConnected);
    // As if the launcher's run had stored it.
    store(chatGPT);

    await(service().connectChatGPT());

    EXPECT_EQ(launcher.runs(), QList<QStringList>{QStringList{PersonalRunnerService::connectChatGPTArgument}});
    EXPECT_TRUE(service().chatGPTConnected());
    EXPECT_EQ(runs(u"restart"_s), 1);
    EXPECT_TRUE(manager.isRunning());
    // Awaiting the connection ends with the start, not with the refresh after it, so the transient
    // state is still in place at this point.
    EXPECT_EQ(service().state(), State::starting);
    ASSERT_TRUE(waitFor([this] { return service().state() != State::starting; }));
    EXPECT_EQ(service().state(), State::online);
    // One GET from the preparing refresh and one from the follow-up.
    EXPECT_EQ(requests("GET"), 2);
    EXPECT_EQ(service().errorMessage(), std::nullopt);
}

// --- Start, resume, pause ----------------------------------------------------

TEST_F(PersonalRunnerServiceTest, StartClearsThePauseFlagAndHoldsItsStateUntilTheRefresh)
{
    const struct {
        const char *name;
        // A pointer to the member function lets one body run both actions. They differ in the
        // transient state alone; the flag, the agent and the follow-up behave alike.
        QCoro::Task<void> (PersonalRunnerService::*action)();
        State transient;
    } cases[] = {
        {"start", &PersonalRunnerService::start, State::starting},
        {"resume", &PersonalRunnerService::resume, State::resuming},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        rig.defaults.setValue(pauseKey, true);
        rig.refreshWith(true, true, false, runnerReply(true, false));
        ASSERT_EQ(rig.service().state(), State::paused);
        rig.seen.clear();

        await((rig.service().*entry.action)());

        // Written as false, not removed, so the optional must hold a value.
        EXPECT_EQ(rig.pauseFlag(), false);
        EXPECT_TRUE(rig.manager.isRunning());
        EXPECT_EQ(rig.service().state(), entry.transient);
        // The follow-up refresh's answer does not end it; only then is it
        // left, by the record.
        ASSERT_TRUE(rig.waitFor([&rig, &entry] { return rig.service().state() != entry.transient; }));
        EXPECT_EQ(rig.requests("GET"), 2);
        EXPECT_EQ(rig.service().state(), State::online);
        EXPECT_TRUE(rig.service().localStateKnown());
    }
}

TEST_F(PersonalRunnerServiceTest, AFailedStartShowsTheServiceManagersOwnWords)
{
    const struct {
        const char *name;
        // A stuck service fails the start while the old instance is being stopped. The other case
        // gets past that and fails at enable, so the two cover different steps.
        bool stuck;
        QByteArray enableError;
        QString start; // of the sentence
    } cases[] = {
        {"the old service never stops", true, {}, textOf(ErrorCase::launchAgentUnloadTimedOut)},
        // The mapper would have put its fallback in place of a sentence that
        // names a folder.
        {"enable refused", false, "Failed to enable unit: Unit file /home/sam/x.service is masked.",
         u"The Personal Runner background service could not run systemctl"_s},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        rig.defaults.setValue(pauseKey, true);
        // The agent is running, so the start has an old instance to stop before it can go on.
        rig.refreshWith(true, true, true, runnerReply(true, false));
        if (entry.stuck)
            rig.makeStuck();
        if (!entry.enableError.isEmpty())
            rig.manager.setAnswer(u"systemctl:enable"_s, {.status = 1, .standardError = entry.enableError});
        rig.seen.clear();

        await(rig.service().start());

        ASSERT_TRUE(rig.service().errorMessage().has_value());
        const QString message = *rig.service().errorMessage();
        EXPECT_TRUE(message.startsWith(entry.start)) << message.toStdString();
        EXPECT_TRUE(message.endsWith(QString::fromUtf8(entry.enableError))) << message.toStdString();
        EXPECT_EQ(rig.stateWithTheFirstSentence(), State::loading);
        // The flag is cleared by a start that succeeds. After a failure it still says paused.
        EXPECT_EQ(rig.pauseFlag(), true);
        // Then the refresh that follows, which leaves the sentence to be
        // read; the next one clears it.
        ASSERT_TRUE(rig.waitFor([&rig] { return rig.requests("GET") == 2 && !rig.service().isRefreshing(); }));
        EXPECT_EQ(rig.service().errorMessage(), message);
        await(rig.service().refresh());
        EXPECT_EQ(rig.service().errorMessage(), std::nullopt);
    }
}

TEST_F(PersonalRunnerServiceTest, PauseKeepsAnEarlierSentenceAndRefreshesNothing)
{
    refreshWith(true, true, true, runnerReply(true, false));
    route(R"({"error":"Runner lookup failed."})", 500);
    await(service().refresh());
    ASSERT_EQ(service().errorMessage(), u"Runner lookup failed."_s);
    // Taken after both refreshes, so any further read would have come from the pause.
    const int reads = keychain->callCount(Call::read);
    seen.clear();

    await(service().pause());

    EXPECT_EQ(service().state(), State::paused);
    EXPECT_EQ(service().errorMessage(), u"Runner lookup failed."_s);
    EXPECT_EQ(pauseFlag(), true);
    EXPECT_FALSE(manager.isRunning());
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().state, State::pausing);
    // A refresh would have tested the keychain at once.
    EXPECT_EQ(keychain->callCount(Call::read), reads);
    // The two GETs are the good and the failed refresh above. A successful pause sets its state
    // from what it did and asks the server nothing.
    EXPECT_EQ(requests("GET"), 2);
}

TEST_F(PersonalRunnerServiceTest, AFailedPauseShowsItsErrorAndRefreshes)
{
    refreshWith(true, true, true, runnerReply(true, false));
    makeStuck();

    await(service().pause());

    EXPECT_EQ(service().errorMessage(), textOf(ErrorCase::launchAgentUnloadTimedOut));
    EXPECT_EQ(stateWithTheFirstSentence(), State::loading);
    // The flag is written once the service has stopped. Here it did not stop, and since this rig
    // had no flag before, there must still be none.
    EXPECT_EQ(pauseFlag(), std::nullopt);
    // The agent is still running and the flag unset, so the follow-up refresh brings the state
    // back to online.
    ASSERT_TRUE(waitFor([this] { return requests("GET") == 2 && service().state() == State::online; }));
}

// --- Disconnect ------------------------------------------------------------

TEST_F(PersonalRunnerServiceTest, DisconnectRemovesTheRegistrationOnlyWhenBothHalvesSucceed)
{
    const struct {
        const char *name;
        // False covers an item that is already missing. Deleting it must count as done, or a
        // half-finished disconnect could not be completed.
        bool registered;
        bool stuck;
        // What counts is that the answer decodes, not what it says: revoked false passes, while
        // "{}" has no such field and fails with the fallback sentence.
        FakeReply revocation;
        std::optional<QString> message; // none: done
    } cases[] = {
        {"both succeed", true, false, FakeReply::json(200, R"({"revoked":true})"), std::nullopt},
        {"a revocation saying false still counts", true, false, FakeReply::json(200, R"({"revoked":false})"),
         std::nullopt},
        {"the item already gone", false, false, FakeReply::json(200, R"({"revoked":true})"), std::nullopt},
        {"the revocation fails", true, false, FakeReply::json(500, R"({"error":"Runner could not be revoked."})"),
         u"Runner could not be revoked."_s},
        {"the revocation does not decode", true, false, FakeReply::json(200, "{}"),
         PersonalRunnerService::disconnectFallback},
        // The removal's failure is the one told.
        {"both fail", true, true, FakeReply::json(500, R"({"error":"Runner could not be revoked."})"),
         textOf(ErrorCase::launchAgentUnloadTimedOut)},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        rig.defaults.setValue(pauseKey, true);
        rig.refreshWith(entry.registered, true, false, runnerReply(false, false));
        // The refresh ran with the agent stopped; it is set running now so that the disconnect has
        // a service to stop.
        rig.manager.setRunning(true);
        if (entry.stuck)
            rig.makeStuck();
        // Routed after the refresh, which does not use it. FakeReply is taken from the table
        // because the cases differ in status as well as in body.
        rig.fake.route("POST", runnerPath, entry.revocation);

        await(rig.service().disconnect());

        PersonalRunnerService &service = rig.service();
        // Still readable after the await, because the refresh that follows a failure does not
        // clear the sentence.
        EXPECT_EQ(service.errorMessage(), entry.message);
        // Both halves ran, whatever the other did.
        EXPECT_EQ(rig.requests("POST"), 1);
        EXPECT_EQ(rig.fake.lastRequest().body, R"({"action":"revoke"})");
        EXPECT_EQ(rig.fake.lastRequest().header("x-corvane-caller"), "PersonalRunner.revoke");
        EXPECT_GE(rig.runs(u"stop"_s), 1);
        // ChatGPT stays connected either way.
        EXPECT_TRUE(rig.holds(chatGPT));
        EXPECT_TRUE(service.chatGPTConnected());
        if (!entry.message) {
            EXPECT_EQ(service.state(), State::notSetUp);
            EXPECT_EQ(service.runner(), std::nullopt);
            EXPECT_FALSE(service.hasLocalRunnerRegistration());
            EXPECT_FALSE(rig.holds(registration));
            EXPECT_EQ(rig.pauseFlag(), false);
        } else {
            EXPECT_EQ(rig.stateWithTheFirstSentence(), State::loading);
            // A failed disconnect keeps the registration and the pause flag even when the stop
            // itself went well, so this computer still counts as set up and the disconnect can be
            // tried again.
            EXPECT_TRUE(rig.holds(registration));
            EXPECT_EQ(rig.pauseFlag(), true);
            // One GET from the preparation and one from the follow-up refresh. Success has no
            // follow-up and is checked without waiting.
            ASSERT_TRUE(rig.waitFor([&rig] { return rig.requests("GET") == 2; }));
        }
    }
}

TEST_F(PersonalRunnerServiceTest, DisconnectChatGPTRemovesBothItemsAndNothingElse)
{
    const struct {
        const char *name;
        bool registered;
        bool connected;
        std::optional<KeychainStatus> failure;
        State state;
        std::optional<QString> message;
        // Counts attempts, not items removed: a missing item is still asked for, so the second
        // case makes two attempts as well.
        int removals;
    } cases[] = {
        {"registered", true, true, std::nullopt, State::chatGPTNotConnected, std::nullopt, 2},
        {"neither item, nothing registered", false, false, std::nullopt, State::notSetUp, std::nullopt, 2},
        // The host identity is not tried after the credential failed.
        {"the keychain refuses", true, true, KeychainStatus::interactionNotAllowed, State::offline,
         textOf(ErrorCase::keychainDeleteFailed), 1},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        ServiceRig rig;
        rig.refreshWith(entry.registered, entry.connected, false, runnerReply(false, false));
        // Added after the refresh in each case, so its absence at the end shows that the removal
        // reached it.
        rig.store(hostIdentity);
        if (entry.failure)
            rig.keychain->failCalls(Call::remove, *entry.failure);
        const int getsBefore = rig.requests("GET");

        await(rig.service().disconnectChatGPT());

        PersonalRunnerService &service = rig.service();
        EXPECT_EQ(service.state(), entry.state);
        EXPECT_EQ(service.errorMessage(), entry.message);
        EXPECT_EQ(rig.keychain->callCount(Call::remove), entry.removals);
        // Still connected exactly when the removal was refused and there was a credential. The
        // service's flag must agree with the keychain, which is checked two lines below.
        EXPECT_EQ(service.chatGPTConnected(), entry.failure.has_value() && entry.connected);
        EXPECT_TRUE(service.chatGPTConnectionKnown());
        EXPECT_EQ(rig.holds(chatGPT), entry.failure.has_value() && entry.connected);
        EXPECT_EQ(rig.holds(hostIdentity), entry.failure.has_value());
        EXPECT_EQ(rig.holds(registration), entry.registered);
        EXPECT_EQ(rig.requests("GET"), getsBefore);
    }
}

// --- Connect ChatGPT through the real launcher -----------------------------

// The launcher built here, in a temporary installation beside a `node` that
// does what the runner's "--connect-chatgpt" run must: store the credential
// in the user's keychain (here a private gnome-keyring) and exit 0. The app
// side reads that keychain through QtKeychain.
class PersonalRunnerConnectionTest : public ::testing::Test, public ServiceRig {
protected:
    // A skip here passes over the test body but TearDown still runs, so the flag it tests must be
    // false by default. The real keychain is set before any call to service(), which would
    // otherwise settle on the in-memory one.
    void SetUp() override
    {
        if (const std::optional<QString> reason = secretServiceSkipReason())
            GTEST_SKIP() << reason->toStdString();
        realKeychain = std::make_shared<QtKeychainStore>();
        const QString path = launcher.launcherPath();
        // QFile::copy does not overwrite, so the rig's own launcher script has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_PERSONAL_RUNNER_LAUNCHER), path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override
    {
        // Only the private keyring of a test run, never the user's own.
        if (clearsCredential)
            clearCredential();
    }

    // The item's account is fixed, and test cases run in parallel: only the
    // case whose runner stores the item touches it.
    void startWithoutCredential()
    {
        // Set before the clearing, so TearDown also removes what the case stores if it stops
        // early.
        clearsCredential = true;
        clearCredential();
    }

    bool clearsCredential = false;

    void writeNode(bool storesCredential, int status)
    {
        // Writes each argument on its own line, before anything that could fail, so the arguments
        // can be checked whatever the exit status. Two arguments give two lines.
        QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + quoted(nodeArgumentsPath()) + "\n";
        if (storesCredential)
            script += "printf '%s' 'oauth-from-node' | /usr/bin/secret-tool store --label='Corvane Personal Runner' "
                      "server " + PersonalRunnerKeychain::service.toUtf8() + " user " + chatGPT.toUtf8()
                + " type plaintext || exit 9\n";
        // Reached when nothing was to be stored or the store succeeded. A failed store leaves with
        // 9 instead, and so reaches the app as a failed launcher.
        script += "exit " + QByteArray::number(status) + "\n";
        writeExecutable(launcher.bundleRoot() + u"/Helpers/node"_s, script);
    }

    QString nodeArgumentsPath() const { return temp.path() + u"/node-arguments"_s; }
    // An empty list means that node was not run. Skipping empty parts drops the one after the last
    // newline, and would also hide an empty argument.
    QStringList nodeArguments() const
    {
        QFile file(nodeArgumentsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // The exit status is ignored, so clearing when no such item exists is fine.
    static void clearCredential()
    {
        QProcess::execute(u"/usr/bin/secret-tool"_s,
                          {u"clear"_s, u"server"_s, PersonalRunnerKeychain::service, u"user"_s, chatGPT});
    }
};

TEST_F(PersonalRunnerConnectionTest, FindsTheCredentialTheRunnerStoredAndStarts)
{
    startWithoutCredential();
    writeNode(true, 0);

    await(service().connectChatGPT());

    // The expected path is spelled with the same "Helpers/.." step and then cleaned, as is the
    // recorded one, so the comparison does not depend on how the launcher writes it.
    const QString script =
        QDir::cleanPath(launcher.bundleRoot() + u"/Helpers/../Resources/PersonalRunner/runtime/personal-runner.mjs"_s);
    const QStringList arguments = nodeArguments();
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(QDir::cleanPath(arguments.at(0)), script);
    // Written out rather than taken from the service's constant, so the word that reaches the
    // runner is pinned as well.
    EXPECT_EQ(arguments.at(1), u"--connect-chatgpt"_s);
    EXPECT_EQ(secretServiceItemCount(PersonalRunnerKeychain::service, chatGPT), 1);

    EXPECT_TRUE(service().chatGPTConnected());
    EXPECT_TRUE(service().chatGPTConnectionKnown());
    EXPECT_EQ(service().errorMessage(), std::nullopt);
    EXPECT_EQ(service().state(), State::starting);
    EXPECT_EQ(runs(u"restart"_s), 1);
    EXPECT_TRUE(manager.isRunning());
    // The follow-up refresh reads the real keychain too, then ends the start.
    ASSERT_TRUE(waitFor([this] { return service().state() != State::starting; }));
    // No refresh came before the connection, so the follow-up is the first request.
    EXPECT_EQ(requests("GET"), 1);
    EXPECT_TRUE(service().chatGPTConnected());

    // And the app removes what the runner stored.
    await(service().disconnectChatGPT());
    EXPECT_EQ(service().errorMessage(), std::nullopt);
    EXPECT_EQ(secretServiceItemCount(PersonalRunnerKeychain::service, chatGPT), 0);
}

// The node script stores nothing, so this case leaves the shared keyring item alone and does not
// call startWithoutCredential().
TEST_F(PersonalRunnerConnectionTest, ARunnerThatFailsLeavesChatGPTUnconnected)
{
    writeNode(false, 1);

    await(service().connectChatGPT());

    // value() gives an empty string when the list is too short, so a launcher that did not run
    // node fails the comparison instead of ending the process.
    EXPECT_EQ(nodeArguments().value(1), u"--connect-chatgpt"_s);
    EXPECT_EQ(service().errorMessage(), textOf(ErrorCase::helperFailed));
    EXPECT_EQ(service().state(), State::loading);
    // The launcher failed, so the keychain was not asked, and whether a credential exists stays
    // unknown. The empty command list shows that no systemctl call was made either.
    EXPECT_FALSE(service().chatGPTConnectionKnown());
    EXPECT_EQ(manager.commandLines(), QStringList());
}

} // namespace
