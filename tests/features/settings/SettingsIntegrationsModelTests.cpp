/*
 * Drives the settings screen's integrations section against a scripted HTTP service and checks
 * both the model's state and the requests that arrived. The fixture routes a request by its path
 * to a reply held in a member, and tests swap those members before or between loads. A test
 * selects the section or starts a connect or disconnect, waits for the model to settle or for the
 * mutation to clear, then compares texts, rows and request counts. Recorded requests pile up
 * during a test, so counts are taken relative to an earlier reading wherever several rounds share
 * one service. The closing test needs no model and checks the static text functions.
 */
#include "SettingsScreenFixture.h"

#include "records/RecordCodec.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

const QByteArray listPath = "/api/v1/integrations";
const QByteArray setupPath = "/api/github/setup";
const QByteArray gitHubPath = "/api/v1/integrations/github";
// The workspace id is part of this path, so the same request for ws-b would fall through to the
// 404 below.
const QByteArray repositoriesPath = "/api/v1/workspaces/ws-a/repositories";

// The supabase row is there to be dropped: the service sends two rows, yet tests expect
// integrations() to hold one. Both arguments are spliced in without escaping, so a quote or
// backslash in them would break the JSON.
FakeReply listReply(const QByteArray &status, const QByteArray &accountName)
{
    return FakeReply::json(200, R"({"integrations":[{"provider":"supabase","status":"connected"},)"
                                R"({"provider":"github","status":")"
                                    + status + R"(","accountName":")" + accountName + R"("}]})");
}

class SettingsIntegrationsModelTest : public SettingsScreenFixture {
protected:
    SettingsIntegrationsModelTest()
    {
        // The lambda holds this and reads the members when a request comes in, not when it is
        // built. That lets a test replace listAnswer, setupAnswer or disconnectAnswer after the
        // model exists and have the next request see the change.
        answer = [this](const RecordedRequest &request) {
            // Matching is by path alone. The method is not looked at here, so a test that cares
            // about GET, POST or DELETE has to check it through requests().
            if (request.path == listPath)
                return listAnswer(request);
            if (request.path == setupPath)
                return setupAnswer;
            if (request.path == gitHubPath)
                return disconnectAnswer;
            if (request.path == repositoriesPath)
                return FakeReply::json(200, "{}");
            // A path nobody scripted gets an error reply at once, so a stray request shows up as a
            // failed load and not as a timeout.
            return FakeReply::json(404, R"({"error":"No scripted reply"})");
        };
    }

    // This is a function and not a fixed reply because tests need to count calls, pick a delay
    // from the workspace header, or note the model's state at the moment the list is asked for.
    std::function<FakeReply(const RecordedRequest &)> listAnswer = [](const RecordedRequest &) {
        return listReply("connected", "acme-org");
    };
    FakeReply setupAnswer = FakeReply::json(200, R"({"url":"https://github.example.com/apps/corvane/install"})");
    FakeReply disconnectAnswer = FakeReply::json(200, R"({"ok":true})");
};

TEST_F(SettingsIntegrationsModelTest, ARevisitSendsNothingAndARaisedRefreshIdReloadsBehindTheOldRow)
{
    auto model = makeModel();
    // Progress shows even before the section is selected, so an unloaded list is not presented as
    // an empty one.
    EXPECT_TRUE(model->showsIntegrationsProgress());
    model->setSelectedSection(SettingsSection::integrations);
    EXPECT_TRUE(model->showsIntegrationsProgress());
    settle(*model);

    ASSERT_EQ(model->integrationLoadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(model->showsIntegrationsProgress());
    // Only GitHub's row is kept.
    EXPECT_EQ(model->integrations(),
              (QList<NativeIntegrationStatusDTO>{{.kind = IntegrationKind::github,
                                                  .state = IntegrationConnectionState::connected,
                                                  .accountName = u"acme-org"_s}}));
    ASSERT_EQ(requests("GET", listPath).size(), 1);

    // The list is in the loaded state, so leaving and coming back must not send a second GET; the
    // count stays at 1.
    model->setSelectedSection(SettingsSection::billing);
    model->setSelectedSection(SettingsSection::integrations);
    settle(*model);
    EXPECT_EQ(requests("GET", listPath).size(), 1);

    // The browser's return: the old row stays while the warning card (if
    // any) turns busy.
    listAnswer = [](const RecordedRequest &) { return listReply("needs_reauth", "acme-org"); };
    // Raising the id and telling the model about it are two steps, and the reload is expected
    // after the second.
    ++integrationRefreshID;
    model->integrationRefreshIDDidChange();
    EXPECT_TRUE(model->isLoadingIntegrations());
    // This is what separates a reload from a first load: loading is true, but the page-wide
    // progress stays hidden because there is a row to show.
    EXPECT_FALSE(model->showsIntegrationsProgress());
    EXPECT_EQ(model->integrations().size(), 1);
    settle(*model);
    EXPECT_EQ(requests("GET", listPath).size(), 2);
    ASSERT_TRUE(model->gitHubIntegration());
    // The service's needs_reauth arrives as pending, the state whose text is "Needs attention" in
    // the last test of this file.
    EXPECT_EQ(model->gitHubIntegration()->state, IntegrationConnectionState::pending);
    EXPECT_FALSE(model->isLoadingIntegrations());
}

TEST_F(SettingsIntegrationsModelTest, AFailedLoadKeepsTheListAndTheNextVisitLoadsAgain)
{
    // First a load that works, then one that fails, then one that works.
    int calls = 0;
    listAnswer = [&calls](const RecordedRequest &) {
        ++calls;
        return calls == 2 ? failureReply(503, "GitHub is not answering right now.")
                          : listReply("connected", "acme-org");
    };
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::integrations);
    settle(*model);
    ++integrationRefreshID;
    model->integrationRefreshIDDidChange();
    settle(*model);

    // The failure changes the state and sets the warning but leaves the row from the first load in
    // place.
    EXPECT_EQ(model->integrationLoadState(), CollectionLoadState::failed);
    EXPECT_EQ(model->integrationWarning(), u"GitHub is not answering right now."_s);
    EXPECT_EQ(model->integrations().size(), 1);

    // The state is failed and not loaded, so this visit does send a request: the third call, which
    // succeeds and clears the warning.
    model->setSelectedSection(SettingsSection::billing);
    model->setSelectedSection(SettingsSection::integrations);
    settle(*model);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(model->integrationLoadState(), CollectionLoadState::loaded);
    EXPECT_EQ(model->integrationWarning(), std::nullopt);
}

TEST_F(SettingsIntegrationsModelTest, AWorkspaceSwitchMidLoadDropsTheLateReply)
{
    listAnswer = [](const RecordedRequest &request) {
        const bool first = request.header("x-workspace-id") == QByteArray("ws-a");
        FakeReply reply = listReply("connected", first ? "old-org" : "new-org");
        // The delay makes ws-a's reply come in after ws-b's, the order in which a stale reply
        // could overwrite the newer list.
        if (first)
            reply.delay = 300ms;
        return reply;
    };
    QSignalSpy finished(&network, &QNetworkAccessManager::finished);
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::integrations);
    // The switch has to happen while ws-a's request is under way. Without this wait the workspace
    // could change before anything was sent, and there would be no late reply to drop.
    ASSERT_TRUE(service.waitForRequests(int(startCount) + 1));
    workspaces.select(u"ws-b"_s);

    // Both requests must have ended before the state is checked, otherwise the test could pass
    // merely because the old reply had not arrived. Qt signals finished for an aborted request
    // too, so the count reaches 2 whether the old load is cancelled or ignored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 5000));
    settle(*model);
    ASSERT_TRUE(model->gitHubIntegration());
    EXPECT_EQ(model->gitHubIntegration()->accountName, u"new-org"_s);
    EXPECT_EQ(model->integrationLoadState(), CollectionLoadState::loaded);
    EXPECT_FALSE(model->isLoadingIntegrations());
}

TEST_F(SettingsIntegrationsModelTest, WithoutAServiceTheSectionSaysSoAndSendsNothing)
{
    auto model = makeModel(false);
    model->setSelectedSection(SettingsSection::integrations);
    settle(*model);
    EXPECT_EQ(model->integrationLoadState(), CollectionLoadState::failed);
    EXPECT_EQ(model->integrationWarning(), SettingsScreenModel::integrationsUnavailable);
    EXPECT_FALSE(model->showsIntegrationsProgress());

    // Connecting without a service still ends by itself, and its own sentence replaces the warning
    // left by the load.
    model->connectIntegration(IntegrationKind::github);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->mutatingIntegration(); }, 5000));
    EXPECT_EQ(model->integrationWarning(), u"GitHub setup is not available in the native app yet."_s);
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_TRUE(opener.urls.isEmpty());
}

TEST_F(SettingsIntegrationsModelTest, ConnectOpensOnlyAWebAuthorizationPageThenEndsConnecting)
{
    // An empty opened means no address is expected to open, and an empty warning means the attempt
    // is expected to end without one. browserAccepts is the result the opener reports back.
    struct Case {
        const char *name;
        FakeReply reply;
        bool browserAccepts;
        std::optional<QString> opened;
        std::optional<QString> warning;
    };
    const QList<Case> cases = {
        {"https page", FakeReply::json(200, R"({"url":"https://github.example.com/apps/corvane/install"})"), true,
         u"https://github.example.com/apps/corvane/install"_s, std::nullopt},
        {"page of a service on this computer", FakeReply::json(200, R"({"url":"http://127.0.0.1:4100/github-setup"})"),
         true, u"http://127.0.0.1:4100/github-setup"_s, std::nullopt},
        {"file address", FakeReply::json(200, R"({"url":"file:///etc/passwd"})"), true, std::nullopt,
         u"Corvane refused to open the authorization page: its address is not a secure web page."_s},
        {"no address", FakeReply::json(200, R"({"url":""})"), true, std::nullopt,
         u"The integration authorization URL was invalid."_s},
        {"service sentence", failureReply(409, "Install the GitHub app first."), true, std::nullopt,
         u"Install the GitHub app first."_s},
        {"reply that does not decode", FakeReply::json(200, "[]"), true, std::nullopt,
         u"GitHub could not be connected. Try again."_s},
        {"browser refuses", FakeReply::json(200, R"({"url":"https://github.example.com/x"})"), false,
         std::nullopt, u"GitHub could not be connected. Try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setupAnswer = c.reply;
        opener.urls.clear();
        opener.result = c.browserAccepts;
        // The service outlives the model of one round, so POSTs from earlier cases are still
        // recorded; the check below expects exactly one more than this.
        const qsizetype before = requests("POST", setupPath).size();
        // The integrations section is never selected on this model, so a GET of the list could
        // come only from connecting.
        auto model = makeModel();
        QList<QString> labels;
        QObject::connect(model.get(), &SettingsScreenModel::integrationMutationChanged, model.get(),
                         [&] { labels.append(model->integrationMutationLabel()); });

        model->connectIntegration(IntegrationKind::github);
        // Checked before the event loop runs again, so the busy state must be set inside
        // connectIntegration itself and not when the request is answered.
        EXPECT_TRUE(model->isIntegrationBusy(IntegrationKind::github));
        EXPECT_EQ(model->integrationBusyText(), u"Connecting…"_s);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->mutatingIntegration(); }, 5000));

        // Exactly two changes are expected: the label appears once and is cleared once, in failing
        // cases as well.
        EXPECT_EQ(labels, (QList<QString>{u"Connecting…"_s, QString()}));
        const QList<RecordedRequest> posts = requests("POST", setupPath);
        ASSERT_EQ(posts.size(), before + 1);
        EXPECT_EQ(posts.last().header("x-workspace-id"), QByteArray("ws-a"));
        if (c.opened) {
            EXPECT_EQ(opener.urls, (QList<QUrl>{QUrl(*c.opened)}));
        } else if (c.browserAccepts) {
            // The case where the browser refuses skips this check, because the opener may have
            // noted the address before reporting failure.
            EXPECT_TRUE(opener.urls.isEmpty());
        }
        EXPECT_EQ(model->integrationWarning(), c.warning);
        // Nothing is reloaded: the browser's return does that.
        EXPECT_TRUE(requests("GET", listPath).isEmpty());
    }
}

TEST_F(SettingsIntegrationsModelTest, DisconnectDeletesThenReloadsRepositoriesThenTheListAndOnlyThenEnds)
{
    auto model = makeModel();
    model->setSelectedSection(SettingsSection::integrations);
    settle(*model);
    const qsizetype before = requests().size();

    // Each step records whether "Disconnecting…" still shows when it runs.
    QList<QByteArray> steps;
    // A lambda coroutine keeps its captures in the function object and not in its own frame, so
    // that object must live until the coroutine ends. Sending a real request here also places the
    // repositories reload in the recorded order.
    reloadRepositories = [&]() -> QCoro::Task<void> {
        steps.append("reload " + model->integrationMutationLabel().toUtf8());
        co_await client.get<IntegrationMutationResponse>(QString::fromUtf8(repositoriesPath));
    };
    listAnswer = [&](const RecordedRequest &) {
        steps.append("list " + model->integrationMutationLabel().toUtf8());
        return listReply("not_connected", "acme-org");
    };
    model->disconnectIntegration(IntegrationKind::github);
    EXPECT_EQ(model->integrationBusyText(), u"Disconnecting…"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->mutatingIntegration(); }, 5000));

    QList<QByteArray> sent;
    // mid(before) cuts off the first load, leaving the requests that the disconnect caused, in
    // order of arrival.
    for (const RecordedRequest &request : requests().mid(before))
        sent.append(request.method + ' ' + request.path);
    EXPECT_EQ(sent, (QList<QByteArray>{"DELETE " + gitHubPath, "GET " + repositoriesPath, "GET " + listPath}));
    // Both steps saw the label, so the mutation is still open when the list is asked for, the last
    // of its three requests.
    EXPECT_EQ(steps, (QList<QByteArray>{"reload Disconnecting…", "list Disconnecting…"}));
    EXPECT_EQ(model->gitHubIntegration()->state, IntegrationConnectionState::notConnected);
    EXPECT_EQ(model->integrationMutationLabel(), QString());

    // A row that is not connected offers no disconnect: nothing is sent.
    model->disconnectIntegration(IntegrationKind::github);
    // No waiting is needed: the call is refused before it returns. The single DELETE counted next
    // is the one from the first disconnect.
    EXPECT_FALSE(model->mutatingIntegration());
    EXPECT_EQ(requests("DELETE", gitHubPath).size(), 1);
}

TEST_F(SettingsIntegrationsModelTest, AFailedDisconnectWarnsAndReloadsNothing)
{
    struct Case {
        const char *name;
        FakeReply reply;
        QString warning;
    };
    // Three ways to fail: an error status with a sentence, a 200 whose body says ok is false, and
    // a connection closed without a reply. The second shows that the status alone does not count
    // as success.
    const QList<Case> cases = {
        {"service sentence", failureReply(409, "Remove the GitHub app from the organization first."),
         u"Remove the GitHub app from the organization first."_s},
        {"ok false", FakeReply::json(200, R"({"ok":false})"), u"The service did not confirm the disconnection."_s},
        {"no reply", FakeReply{.closeWithoutReply = true},
         u"Corvane could not reach the server. Check your connection and try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = makeModel();
        model->setSelectedSection(SettingsSection::integrations);
        settle(*model);
        const qsizetype lists = requests("GET", listPath).size();
        bool reloaded = false;
        // Set anew in each round because it refers to that round's local flag, which is gone once
        // the round ends.
        reloadRepositories = [&reloaded]() -> QCoro::Task<void> {
            reloaded = true;
            co_return;
        };
        disconnectAnswer = c.reply;

        model->disconnectIntegration(IntegrationKind::github);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->mutatingIntegration(); }, 5000));
        EXPECT_EQ(model->integrationWarning(), c.warning);
        EXPECT_FALSE(reloaded);
        EXPECT_EQ(requests("GET", listPath).size(), lists);
        // The row stays connected, so disconnecting can be tried again.
        EXPECT_EQ(model->gitHubIntegration()->state, IntegrationConnectionState::connected);
    }
}

TEST(SettingsIntegrationRowText, DetailLineAndStatus)
{
    struct Case {
        std::optional<QString> accountName;
        qint64 resourceCount;
        QString detail;
    };
    // The account name wins over the count: acme-org with 5 resources shows just the name. An
    // empty name is treated like a missing one, as QString() with 0 gives the general sentence,
    // but a single space is kept. Without a name, 1 gives the singular "resource".
    const QList<Case> cases = {
        {u"acme-org"_s, 5, u"acme-org"_s},
        {u" "_s, 0, u" "_s}, // not trimmed
        {QString(), 0, u"Repositories, branches, pull requests, and changes."_s},
        {std::nullopt, 0, u"Repositories, branches, pull requests, and changes."_s},
        {std::nullopt, 1, u"1 connected resource"_s},
        {u""_s, 3, u"3 connected resources"_s},
    };
    for (const Case &c : cases) {
        const NativeIntegrationStatusDTO row{.kind = IntegrationKind::github,
                                             .accountName = c.accountName,
                                             .resourceCount = c.resourceCount};
        EXPECT_EQ(SettingsScreenModel::integrationDetailLine(row), c.detail) << c.resourceCount;
    }
    EXPECT_EQ(SettingsScreenModel::integrationStatusText(IntegrationConnectionState::connected), u"Connected"_s);
    EXPECT_EQ(SettingsScreenModel::integrationStatusText(IntegrationConnectionState::pending),
              u"Needs attention"_s);
    EXPECT_EQ(SettingsScreenModel::integrationStatusText(IntegrationConnectionState::notConnected),
              u"Not connected"_s);
}

} // namespace
} // namespace corvane::testing
