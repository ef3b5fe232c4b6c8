/*
 * Drives the settings screen model over a loopback HTTP fake and checks which sections it lists,
 * when it fetches the billing plan, and which warnings, labels and browser opens follow. Tests
 * script a reply through planAnswer or portalAnswer, act on the model, then spin the event loop
 * until the result lands. The handler reads those two fields as a request arrives, so replacing
 * one affects later requests only. The constructor already fetches the workspace list, so totals
 * taken from the fake start at one. Sleeping just advances a field, which lets 20 seconds of
 * polling finish without real waiting.
 */
#include "SettingsTestSupport.h"

#include "context/WorkspaceContext.h"
#include "core/APIClient.h"
#include "features/settings/SettingsScreenModel.h"
#include "platform/Error.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/ManualAppActivation.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/Printers.h"
#include "support/ScopedVariable.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// The handler and the request counts share these paths, and both compare the whole path for
// equality.
const QByteArray planPath = "/api/account/plan";
const QByteArray portalPath = "/api/billing/portal";

// The screen model against the loopback fake through the real REST client
// and a real workspace context holding two workspaces (ws-a selected). Plan
// requests are answered by planAnswer; the clock moves only when the
// screen sleeps.
class SettingsScreenModelTest : public ::testing::Test {
protected:
    // The handler has to be in place before the workspace load at the end, because that load is
    // itself answered by it.
    SettingsScreenModelTest()
    {
        // Looked up at call time rather than stored, so a workspace selected later in a test shows
        // up in the x-workspace-id header of the next request.
        session.workspace = [this] { return workspaces.selectedWorkspaceID(); };
        service.setHandler([this](const RecordedRequest &request) {
            if (request.path == "/api/v1/workspaces")
                return FakeReply::json(200, R"({"workspaces":[{"id":"ws-a","type":"workspace","name":"Acme"},)"
                                            R"({"id":"ws-b","type":"workspace","name":"Beta"}]})");
            if (request.path == planPath)
                return planAnswer(request);
            // Returned as it stands at that moment, so a test can change the body or just the
            // delay after the plan has loaded.
            if (request.path == portalPath)
                return portalAnswer;
            // An unscripted path gets an immediate 404, so an unexpected request ends in an error
            // instead of leaving a test waiting.
            return FakeReply::json(404, R"({"error":"No scripted reply"})");
        });
        // Uses EXPECT because GoogleTest's fatal assertions cannot be used in a constructor. This
        // is request number one in the waitForRequests counts below.
        EXPECT_TRUE(await(workspaces.load(client, u"user-1"_s)));
    }

    // A static coroutine that takes the fixture as a parameter: parameters are copied into the
    // coroutine frame, whereas captures of a coroutine lambda would live in the lambda object and
    // could be gone by the time the body runs. It never suspends on a timer.
    static QCoro::Task<void> fakeSleep(SettingsScreenModelTest *test, std::chrono::nanoseconds duration,
                                       CancellationToken token)
    {
        // Recorded before the cancellation check, so a cancelled sleep still appears in the list
        // and still moves the clock.
        test->sleeps.append(std::chrono::duration_cast<std::chrono::milliseconds>(duration));
        test->now += duration;
        token.throwIfCancelled();
        co_return;
    }

    // With withClient false the provider returns null, which stands for an app that has no API
    // client. The environment's callbacks point into the fixture, so the model must not outlive
    // it; tests hold it in a local for that reason.
    std::unique_ptr<SettingsScreenModel> makeModel(bool withClient = true)
    {
        return std::make_unique<SettingsScreenModel>(SettingsScreenEnvironment{
            .apiClient = [this, withClient] { return withClient ? &client : nullptr; },
            .workspaceContext = workspaces,
            .integrationRefreshID = [this] { return integrationRefreshID; },
            .urlOpener = opener,
            .activation = &activation,
            .monotonicClock = [this] { return now; },
            .sleep = [this](std::chrono::nanoseconds duration, CancellationToken token) {
                return fakeSleep(this, duration, std::move(token));
            }});
    }

    // Searches everything recorded since the fixture was built. Tests that loop over cases on one
    // fixture therefore compare against a count taken beforehand.
    QList<RecordedRequest> requestsTo(const QByteArray &path) const
    {
        QList<RecordedRequest> matching;
        for (const RecordedRequest &request : service.requests()) {
            if (request.path == path)
                matching.append(request);
        }
        return matching;
    }

    // Lets every reply already sent reach the screen.
    void settle(SettingsScreenModel &model)
    {
        // Covers section loads only. Retries, portal requests and payment confirmation are waited
        // for through their own state in the tests that start them. A timeout after 5 seconds is
        // reported as a failure, but the test carries on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isSectionLoadRunning(); }, 5000));
    }

    // Declaration order matters from here on: the client's initializer reads the fake's base URL
    // and takes the addresses of network and session, and the workspace context is built on
    // defaults. Destruction runs in reverse, so the client goes before what it points to.
    FakeService service;
    QNetworkAccessManager network;
    FakeSettingsSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    InMemoryUserDefaults defaults;
    WorkspaceContext workspaces{defaults};
    RecordingUrlOpener opener;
    ManualAppActivation activation;
    int integrationRefreshID = 0;
    // Starts at the clock's zero point and is moved by fakeSleep alone, so only differences
    // between two readings mean anything.
    std::chrono::steady_clock::time_point now{};
    QList<std::chrono::milliseconds> sleeps;
    // Echoes the workspace header into the plan, so comparing with activePlan("ws-a") also proves
    // which workspace the request was sent for. A request without the header would yield "none".
    std::function<FakeReply(const RecordedRequest &)> planAnswer = [](const RecordedRequest &request) {
        return planReply(activePlan(QString::fromUtf8(request.header("x-workspace-id").value_or("none"))));
    };
    FakeReply portalAnswer = FakeReply::json(200, R"({"url":"https://billing.example.com/p/1"})");
};

// The switch is compared as text, not read as a number or a truth value: "01" and "true" both
// leave the page hidden.
TEST_F(SettingsScreenModelTest, ListsThePersonalRunnerOnlyWhenItsSwitchIsExactlyOne)
{
    const QList<std::optional<QByteArray>> off = {std::nullopt, QByteArray(""), QByteArray("true"),
                                                  QByteArray("01")};
    const QList<SettingsSection> seven = {SettingsSection::workspace, SettingsSection::members,
                                          SettingsSection::integrations, SettingsSection::aiProvider,
                                          SettingsSection::billing, SettingsSection::account,
                                          SettingsSection::appearance};
    // The model's default switch reads the real environment at each call.
    SettingsScreenModel model(SettingsScreenEnvironment{.apiClient = [this] { return &client; },
                                                        .workspaceContext = workspaces,
                                                        .integrationRefreshID = [] { return 0; },
                                                        .urlOpener = opener});
    // One model serves all values, so a switch read once at construction would fail the final
    // check with "1".
    for (const std::optional<QByteArray> &value : off) {
        SCOPED_TRACE(value.value_or("(unset)").constData());
        const ScopedVariable variable("CORVANE_ENABLE_PERSONAL_RUNNER_UI", value);
        EXPECT_EQ(model.visibleSections(), seven);
    }
    const ScopedVariable on("CORVANE_ENABLE_PERSONAL_RUNNER_UI", "1");
    const QList<SettingsSection> eight = model.visibleSections();
    // Fatal on purpose, because index 4 is read next. The extra page sits between the AI provider
    // at index 3 and billing, which moves to index 5.
    ASSERT_EQ(eight.size(), 8);
    EXPECT_EQ(eight[4], SettingsSection::personalRunner);
    EXPECT_EQ(SettingsSections::title(eight[4]), u"Personal Runner"_s);
}

// The key reads workspace:refreshID:section, with "none" when no workspace is selected. A part
// that changes leaves the others as they were, so resetting the workspaces gives
// none:3:aiProvider.
TEST_F(SettingsScreenModelTest, OpensOnWorkspaceAndKeysItsLoadByWorkspaceRefreshIdAndSection)
{
    const auto model = makeModel();
    EXPECT_EQ(model->selectedSection(), SettingsSection::workspace);
    EXPECT_EQ(model->loadKey(), u"ws-a:0:workspace"_s);

    integrationRefreshID = 3;
    // The new number is set before the model is told, since the model fetches it through the
    // callback.
    model->integrationRefreshIDDidChange();
    model->setSelectedSection(SettingsSection::aiProvider);
    EXPECT_EQ(model->loadKey(), u"ws-a:3:aiProvider"_s);

    workspaces.reset();
    EXPECT_EQ(model->loadKey(), u"none:3:aiProvider"_s);
    settle(*model);
    // The frame itself sends nothing; these pages load nothing yet.
    EXPECT_TRUE(requestsTo(planPath).isEmpty());
}

// Loading state and visible progress are separate: a second visit is loading again, but the plan
// already held stays on show without a progress indicator.
TEST_F(SettingsScreenModelTest, ReloadsThePlanOnEveryVisitToBillingShowingProgressOnlyBeforeTheFirstPlan)
{
    const auto model = makeModel();
    model->setSelectedSection(SettingsSection::billing);
    // Checked before the event loop runs, so selecting the section must set the loading state
    // itself, not when the reply arrives.
    EXPECT_EQ(model->billingLoadState(), CollectionLoadState::loading);
    EXPECT_TRUE(model->showsPlanProgress());
    settle(*model);
    ASSERT_EQ(requestsTo(planPath).size(), 1);
    EXPECT_EQ(requestsTo(planPath).first().header("x-corvane-caller"), "BillingService.loadPlan");
    EXPECT_EQ(model->billingPlan(), activePlan(u"ws-a"_s));
    EXPECT_EQ(model->billingLoadState(), CollectionLoadState::loaded);

    model->setSelectedSection(SettingsSection::appearance);
    model->setSelectedSection(SettingsSection::billing);
    EXPECT_EQ(model->billingLoadState(), CollectionLoadState::loading);
    EXPECT_FALSE(model->showsPlanProgress());
    settle(*model);
    EXPECT_EQ(requestsTo(planPath).size(), 2);
    EXPECT_EQ(model->billingLoadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(model->billingWarning());
}

// The two cases differ in where the warning comes from: a refusal shows the server's own sentence,
// while a reply that cannot be decoded falls back to the model's fixed text. Both keep the earlier
// plan and its button title.
TEST_F(SettingsScreenModelTest, AFailedReloadKeepsThePlanBehindItsWarning)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString warning;
    };
    const QList<Case> cases = {
        {"a refusal with a sentence", failureReply(503, "Plans are resting. Try again soon."),
         u"Plans are resting. Try again soon."_s},
        {"a reply that does not decode", FakeReply::json(200, R"({"plan":"team"})"),
         SettingsScreenModel::planLoadFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        planAnswer = [](const RecordedRequest &) { return planReply(activePlan()); };
        const auto model = makeModel();
        model->setSelectedSection(SettingsSection::billing);
        settle(*model);
        ASSERT_EQ(model->billingPlan(), activePlan());

        // Captured by value below, because planAnswer is a fixture member and outlives this loop's
        // case.
        const FakeReply failure = c.reply;
        planAnswer = [failure](const RecordedRequest &) { return failure; };
        model->retryBillingPlan();
        // Relies on the retry entering the loading state before it returns. Otherwise the wait
        // would end at once on the old loaded state and the next check would fail.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->billingLoadState() != CollectionLoadState::loading; }, 5000));
        EXPECT_EQ(model->billingLoadState(), CollectionLoadState::failed);
        EXPECT_EQ(model->billingWarning(), c.warning);
        EXPECT_EQ(model->billingPlan(), activePlan());
        EXPECT_EQ(model->billingActionTitle(), SettingsScreenModel::manageSubscriptionTitle);
    }
}

// The missing client is reported as a failed load with its own warning, and neither a retry nor a
// portal attempt may clear that warning or leave the portal marked as opening.
TEST_F(SettingsScreenModelTest, WithoutAClientBillingSaysSoAndSendsNothing)
{
    const auto model = makeModel(false);
    EXPECT_FALSE(model->hasAPIClient());
    model->setSelectedSection(SettingsSection::billing);
    settle(*model);
    EXPECT_EQ(model->billingLoadState(), CollectionLoadState::failed);
    EXPECT_EQ(model->billingWarning(), SettingsScreenModel::billingUnavailable);
    EXPECT_FALSE(model->billingPlan());

    model->retryBillingPlan();
    await(model->openBillingPortal());
    EXPECT_EQ(model->billingWarning(), SettingsScreenModel::billingUnavailable);
    EXPECT_FALSE(model->isOpeningBillingPortal());
    EXPECT_TRUE(requestsTo(planPath).isEmpty());
    EXPECT_TRUE(requestsTo(portalPath).isEmpty());
}

TEST_F(SettingsScreenModelTest, AWorkspaceSwitchMidLoadDropsTheLateReply)
{
    const auto model = makeModel();
    model->setSelectedSection(SettingsSection::billing);
    settle(*model);
    ASSERT_EQ(model->billingPlan(), activePlan(u"ws-a"_s));

    // ws-a's plan now comes back late, after ws-b's.
    NativeBillingPlanDTO lateA = activePlan(u"ws-a"_s);
    // Marks this reply so that it differs from the ws-a plan loaded first and would be
    // recognisable if it were written to the screen.
    lateA.status = u"late"_s;
    planAnswer = [lateA](const RecordedRequest &request) {
        if (request.header("x-workspace-id") == "ws-a") {
            FakeReply reply = planReply(lateA);
            reply.delay = 300ms;
            return reply;
        }
        return planReply(activePlan(u"ws-b"_s));
    };
    // Created after the first plan has arrived, so it counts just two replies: the delayed one for
    // ws-a and the one for ws-b.
    QSignalSpy finished(&network, &QNetworkAccessManager::finished);
    activation.setActive(true); // a forced load of ws-a's plan that no key owns
    // The switch must wait until the fake has the ws-a request. Switching sooner could send that
    // request with the ws-b header, and no late reply would exist.
    ASSERT_TRUE(service.waitForRequests(3)); // the workspace list, the first plan, the late one

    workspaces.select(u"ws-b"_s);
    settle(*model);
    EXPECT_EQ(model->billingPlan(), activePlan(u"ws-b"_s));
    // The settle above can return while the delayed reply is still outstanding, so its end is
    // awaited here. Processing events afterwards gives the code resumed by that reply a chance to
    // run before the plan is checked again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 5000));
    QCoreApplication::processEvents();

    EXPECT_EQ(model->billingPlan(), activePlan(u"ws-b"_s));
    EXPECT_EQ(model->billingLoadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(model->billingWarning());
}

TEST_F(SettingsScreenModelTest, AnotherKeyOrClosingTheScreenAbortsTheSectionRequest)
{
    // A stalled reply never completes, so a closed connection can only come from the model giving
    // up the request.
    planAnswer = [](const RecordedRequest &) { return FakeReply{.stall = true}; };
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::billing);
    // The workspace list and the plan make two. Leaving the section before the plan request has
    // arrived would give the fake no connection to see closed.
    ASSERT_TRUE(service.waitForRequests(2));
    model->setSelectedSection(SettingsSection::workspace);
    EXPECT_TRUE(service.waitForConnectionsClosed(1));
    // The aborted load's key is gone: nothing of it is written.
    EXPECT_EQ(model->billingLoadState(), CollectionLoadState::loading);
    EXPECT_FALSE(model->billingWarning());

    model->setSelectedSection(SettingsSection::billing);
    ASSERT_TRUE(service.waitForRequests(3));
    // Destroying the model must abort the request just as a key change does. The closed-connection
    // count is cumulative, hence two.
    model.reset();
    EXPECT_TRUE(service.waitForConnectionsClosed(2));
}

// The browser must stay untouched when the model is destroyed between the portal request and its
// reply.
TEST_F(SettingsScreenModelTest, APortalReplyAfterTheScreenClosedOpensNothing)
{
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::billing);
    settle(*model);
    portalAnswer.delay = 200ms;
    QSignalSpy finished(&network, &QNetworkAccessManager::finished);
    const int before = finished.count();
    model->pressBillingAction();
    // List, plan and portal make three. Waiting here ensures the request is really under way when
    // the model is destroyed.
    ASSERT_TRUE(service.waitForRequests(3));
    model.reset();
    // Holds whether the request is aborted or answered, as a network reply reports finished in
    // both cases. The events processed next let any leftover continuation run before the opener is
    // checked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == before + 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(opener.urls.isEmpty());
}

TEST_F(SettingsScreenModelTest, ActivationReloadsThePlanOnlyWhileBillingIsShown)
{
    const auto model = makeModel();
    activation.setActive(true);
    // Leaves the app inactive, so that the activation further down is a real change from inactive
    // to active.
    activation.setActive(false);
    settle(*model);
    EXPECT_TRUE(requestsTo(planPath).isEmpty());

    model->setSelectedSection(SettingsSection::billing);
    settle(*model);
    ASSERT_EQ(model->billingLoadState(), CollectionLoadState::loaded);
    activation.setActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return requestsTo(planPath).size() == 2; }, 5000));
}

// A return link that arrives while another page is shown is not saved up: opening billing later
// does one ordinary load, with no polling and no sleep.
TEST_F(SettingsScreenModelTest, ABillingReturnElsewhereStartsNothingAndBillingThenLoadsOnce)
{
    const auto model = makeModel();
    model->setSelectedSection(SettingsSection::members);
    settle(*model);
    // The members page loads the plan too, so the baseline is taken after it.
    const int afterMembers = requestsTo(planPath).size();
    model->billingRefreshIDDidChange();
    EXPECT_FALSE(model->isConfirmingBilling());

    model->setSelectedSection(SettingsSection::billing);
    settle(*model);
    EXPECT_EQ(requestsTo(planPath).size(), afterMembers + 1);
    EXPECT_FALSE(model->isConfirmingBilling());
    EXPECT_TRUE(sleeps.isEmpty());
}

// The plan is read first and then again after each 1.5 second sleep, until it is active or 20
// seconds have passed. Success on the third read takes two sleeps. Without success, read 14 falls
// at 19.5 seconds and the sleep after it reaches 21, so there are 14 reads and 14 sleeps.
TEST_F(SettingsScreenModelTest, ConfirmsAPaymentByPollingThePlanOnTheInjectedClock)
{
    struct Case {
        const char *name;
        int links;       // return links while the confirmation runs
        int activeFrom;  // the read of the confirmation that first shows the subscription; 0: never
        int reads;
        std::optional<QString> warning;
    };
    const QList<Case> cases = {
        {"active on the third read", 1, 3, 3, std::nullopt},
        {"never active", 1, 0, 14, SettingsScreenModel::subscriptionStillConfirming},
        {"a second link while confirming", 2, 0, 14, SettingsScreenModel::subscriptionStillConfirming},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        planAnswer = [](const RecordedRequest &) { return planReply(basicPlan(false)); };
        const auto model = makeModel();
        model->setSelectedSection(SettingsSection::billing);
        settle(*model);
        const int before = requestsTo(planPath).size();
        // The fixture is shared by the cases, so the sleeps are cleared and the start time is
        // noted, while the clock itself keeps running on.
        sleeps.clear();
        const auto start = now;

        int read = 0;
        const int activeFrom = c.activeFrom;
        planAnswer = [&read, activeFrom](const RecordedRequest &) {
            ++read;
            // With activeFrom 3, reads one and two are inactive and the third is active. Zero
            // keeps the subscription inactive throughout.
            return planReply(basicPlan(activeFrom != 0 && read >= activeFrom));
        };
        // A second link during a confirmation must join the running one: the reads stay at 14
        // rather than doubling.
        for (int link = 0; link < c.links; ++link)
            model->billingRefreshIDDidChange();
        EXPECT_TRUE(model->isConfirmingBilling());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isConfirmingBilling(); }, 10000));

        EXPECT_EQ(requestsTo(planPath).size() - before, c.reads);
        EXPECT_EQ(model->billingWarning(), c.warning);
        // The warning is present exactly when polling timed out, and then a sleep follows the last
        // read too; on success the last read ends the loop.
        EXPECT_EQ(sleeps.size(), c.reads - (c.warning ? 0 : 1));
        for (const std::chrono::milliseconds sleep : sleeps)
            EXPECT_EQ(sleep, 1500ms);
        if (c.warning) {
            EXPECT_GE(now - start, 20s);
        }
    }
}

// Locale and time zone are passed in, so the expected date does not depend on the machine running
// the test.
TEST_F(SettingsScreenModelTest, TheCardsFollowThePlan)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        const char *name;
        std::function<void(NativeBillingPlanDTO &)> change;
        QString action;
        std::optional<QString> renewal;
        std::optional<QString> hours;
    };
    // Hours and minutes are rounded down, so 3599 seconds, or 59 minutes 59 seconds, shows as 0h
    // 59m. A negative remainder is held at 0h 0m. A renewal date that cannot be parsed gives no
    // text at all instead of showing the raw value.
    const QList<Case> cases = {
        {"active, renewing, with cloud hours", [](NativeBillingPlanDTO &) {},
         SettingsScreenModel::manageSubscriptionTitle, u"Renews Jan 15, 2027"_s, u"3h 20m"_s},
        {"a renewal with fractions of a second",
         [](NativeBillingPlanDTO &p) { p.renewalDate = u"2027-01-15T10:00:00.123Z"_s; },
         SettingsScreenModel::manageSubscriptionTitle, u"Renews Jan 15, 2027"_s, u"3h 20m"_s},
        {"a renewal that is no timestamp, 3599 seconds left",
         [](NativeBillingPlanDTO &p) {
             p.renewalDate = u"next month"_s;
             p.cloudHours->remainingSeconds = 3599;
         },
         SettingsScreenModel::manageSubscriptionTitle, std::nullopt, u"0h 59m"_s},
        {"an overdrawn cycle", [](NativeBillingPlanDTO &p) { p.cloudHours->remainingSeconds = -30; },
         SettingsScreenModel::manageSubscriptionTitle, u"Renews Jan 15, 2027"_s, u"0h 0m"_s},
        {"inactive, no renewal, no cloud hours",
         [](NativeBillingPlanDTO &p) {
             p.subscriptionActive = false;
             p.renewalDate.reset();
             p.cloudHours.reset();
         },
         SettingsScreenModel::subscribeTitle, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh plan for each case, so one case's change does not carry into the next.
        NativeBillingPlanDTO plan = activePlan();
        c.change(plan);
        planAnswer = [plan](const RecordedRequest &) { return planReply(plan); };
        const auto model = makeModel();
        model->setSelectedSection(SettingsSection::billing);
        settle(*model);
        EXPECT_EQ(model->billingActionTitle(), c.action);
        EXPECT_EQ(model->renewalText(english, utc), c.renewal);
        EXPECT_EQ(model->cloudHoursRemainingText(), c.hours);
    }
}

// With an inactive subscription the button shows the upgrade sheet instead of asking for a portal
// page.
TEST_F(SettingsScreenModelTest, SubscribingOpensTheUpgradeSheetWithoutARequest)
{
    planAnswer = [](const RecordedRequest &) { return planReply(basicPlan(false)); };
    const auto model = makeModel();
    model->setSelectedSection(SettingsSection::billing);
    settle(*model);
    // Counts requests to all paths, so an unneeded plan reload would be caught as well as a portal
    // call.
    const int before = service.requestCount();
    model->pressBillingAction();
    EXPECT_TRUE(model->showingUpgrade());
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requestCount(), before);
}

// An address that is not https is turned away before the opener is called, so it counts zero
// opens. A refused open counts one, because the attempt was made, yet ends in the same warning. A
// reply lacking the url field gets the general portal failure instead.
TEST_F(SettingsScreenModelTest, OpensOnlyAPortalPageThatIsHttpsAndThatTheBrowserAccepts)
{
    struct Case {
        const char *name;
        FakeReply reply;
        bool browserAccepts;
        int opens;
        std::optional<QString> warning;
    };
    // The address is pasted into the JSON without escaping, so it must not contain quotes or
    // backslashes.
    const auto portal = [](const char *url) {
        return FakeReply::json(200, QByteArray(R"({"url":")") + url + R"("})");
    };
    const QList<Case> cases = {
        {"an https page", portal("https://billing.example.com/p/1"), true, 1, std::nullopt},
        {"a refused open", portal("https://billing.example.com/p/1"), false, 1,
         SettingsScreenModel::portalURLUnavailable},
        {"a foreign address", portal("http://billing.example.com/p/1"), true, 0,
         SettingsScreenModel::portalURLUnavailable},
        {"a file address", portal("file:///etc/passwd"), true, 0, SettingsScreenModel::portalURLUnavailable},
        {"no address at all", portal("billing portal"), true, 0, SettingsScreenModel::portalURLUnavailable},
        {"a reply without an address", FakeReply::json(200, R"({"link":"https://billing.example.com"})"), true, 0,
         SettingsScreenModel::portalFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        opener.urls.clear();
        // The value the opener reports back to the model; false plays a browser that declines the
        // address.
        opener.result = c.browserAccepts;
        portalAnswer = c.reply;
        const auto model = makeModel();
        model->setSelectedSection(SettingsSection::billing);
        settle(*model);
        const int before = requestsTo(portalPath).size();

        model->pressBillingAction();
        // Both presses happen before the event loop runs, so the first must mark the portal as
        // opening before it returns. The request count below proves that the second one sent
        // nothing.
        model->pressBillingAction(); // ignored while the first runs
        EXPECT_TRUE(model->isOpeningBillingPortal());
        EXPECT_EQ(model->billingActionTitle(), SettingsScreenModel::openingTitle);
        EXPECT_FALSE(model->isBillingActionEnabled());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->isOpeningBillingPortal(); }, 5000));

        EXPECT_EQ(requestsTo(portalPath).size(), before + 1);
        EXPECT_EQ(opener.urls.size(), c.opens);
        EXPECT_EQ(model->billingWarning(), c.warning);
        EXPECT_EQ(model->billingActionTitle(), SettingsScreenModel::manageSubscriptionTitle);
    }
}

// Unlike billing, which reloads on each visit, the members page fetches the plan only if none is
// held for the selected workspace.
TEST_F(SettingsScreenModelTest, TheMembersPageLoadsThePlanOfTheSelectedWorkspaceOnly)
{
    const auto model = makeModel();
    model->setSelectedSection(SettingsSection::members);
    settle(*model);
    ASSERT_EQ(requestsTo(planPath).size(), 1);

    // Loaded for this workspace: not again.
    model->setSelectedSection(SettingsSection::workspace);
    model->setSelectedSection(SettingsSection::members);
    settle(*model);
    EXPECT_EQ(requestsTo(planPath).size(), 1);

    // Another workspace's plan does not count as loaded.
    workspaces.select(u"ws-b"_s);
    // Selecting ws-b changes the load key while the members page stays open, which is enough to
    // start the second load without another visit.
    settle(*model);
    ASSERT_EQ(requestsTo(planPath).size(), 2);
    EXPECT_EQ(requestsTo(planPath).last().header("x-workspace-id"), "ws-b");
    EXPECT_EQ(model->billingPlan(), activePlan(u"ws-b"_s));
}

} // namespace
} // namespace corvane::testing
