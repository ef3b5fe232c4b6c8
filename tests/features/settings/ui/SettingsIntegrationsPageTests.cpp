#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/IntegrationRow.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/SettingsIntegrationsPage.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/TextLabel.h"

#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

class SettingsIntegrationsPageTest : public SettingsScreenTest {
protected:
    SettingsIntegrationsPage &page() const
    {
        auto *page = qobject_cast<SettingsIntegrationsPage *>(screen->page());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    IntegrationRow &row() const { return *page().row(); }
    bool rowShown() const { return page().row()->isVisibleTo(&page()) && page().card()->isVisibleTo(&page()); }
    static bool shown(const QWidget *widget) { return widget->isVisibleTo(widget->window()); }
    static ColorRole roleOf(const QLabel *label) { return static_cast<const TextLabel *>(label)->colorRole(); }

    void openIntegrations()
    {
        startWithIntegrations();
        makeScreen().show();
        choose(SettingsSection::integrations);
    }
};

TEST_F(SettingsIntegrationsPageTest, ShowsLoadingThenTheConnectedGitHubRow)
{
    serve("GET", integrationsPath,
          integrationsReply({{u"supabase"_s, u"connected"_s, u"db"_s}, {u"github"_s, u"connected"_s, u"acme-org"_s}}));
    openIntegrations();
    EXPECT_EQ(find<QLabel>(page(), "integrationsHeadline")->text(), u"Integrations"_s);
    EXPECT_TRUE(page().progress()->isVisibleTo(&page()));
    EXPECT_FALSE(page().card()->isVisibleTo(&page()));

    ASSERT_TRUE(eventually([&] { return rowShown(); }));
    EXPECT_FALSE(page().progress()->isVisibleTo(&page()));
    EXPECT_FALSE(page().warningCard()->isVisibleTo(&page()));
    EXPECT_EQ(row().titleLabel()->text(), u"GitHub"_s);
    EXPECT_EQ(row().detailLabel()->text(), u"acme-org"_s);
    EXPECT_EQ(row().statusLabel()->text(), u"Connected"_s);
    EXPECT_EQ(roleOf(row().statusLabel()), ColorRole::green);
    EXPECT_EQ(row().connectButton()->text(), u"Reconnect"_s);
    EXPECT_TRUE(shown(row().disconnectButton()));
    EXPECT_EQ(row().accessHelpLink()->text(), u"How GitHub access works →"_s);
}

TEST_F(SettingsIntegrationsPageTest, ShowsEachStateWithItsColourAndButtons)
{
    struct Case {
        IntegrationConnectionState state;
        QString status;
        ColorRole role;
        QString connectTitle;
        bool offersDisconnect;
    };
    const QList<Case> cases{
        {IntegrationConnectionState::connected, u"Connected"_s, ColorRole::green, u"Reconnect"_s, true},
        {IntegrationConnectionState::pending, u"Needs attention"_s, ColorRole::orange, u"Connect"_s, false},
        {IntegrationConnectionState::notConnected, u"Not connected"_s, ColorRole::secondaryText, u"Connect"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString());
        IntegrationRow row(NativeIntegrationStatusDTO{.state = c.state, .resourceCount = 3}, 1.0);
        row.show();
        EXPECT_EQ(row.statusLabel()->text(), c.status);
        EXPECT_EQ(roleOf(row.statusLabel()), c.role);
        EXPECT_EQ(row.detailLabel()->text(), u"3 connected resources"_s);
        EXPECT_EQ(row.connectButton()->text(), c.connectTitle);
        EXPECT_TRUE(row.connectButton()->isVisible());
        EXPECT_EQ(row.disconnectButton()->isVisible(), c.offersDisconnect);

        // Busy, the buttons give way to the spinner and the busy text.
        row.setBusy(true, QString());
        EXPECT_FALSE(row.connectButton()->isVisible());
        EXPECT_FALSE(row.disconnectButton()->isVisible());
        EXPECT_TRUE(row.busyLabel()->isVisible());
        EXPECT_EQ(row.busyLabel()->text(), u"Updating…"_s);
    }
}

TEST_F(SettingsIntegrationsPageTest, ConnectShowsConnectingUntilTheAuthorizationPageIsOpened)
{
    serve("GET", integrationsPath, integrationsReply({{u"github"_s, u"needs_reauth"_s, std::nullopt}}));
    serve("POST", gitHubSetupPath,
          jsonReply(200, QJsonObject{{u"url"_s, u"https://github.example/apps/corvane/installations/new"_s}}));
    openIntegrations();
    ASSERT_TRUE(eventually([&] { return rowShown(); }));
    EXPECT_EQ(row().statusLabel()->text(), u"Needs attention"_s);
    EXPECT_EQ(roleOf(row().statusLabel()), ColorRole::orange);

    row().connectButton()->click();
    EXPECT_TRUE(shown(row().busyLabel()));
    EXPECT_EQ(row().busyLabel()->text(), u"Connecting…"_s);
    EXPECT_FALSE(shown(row().connectButton()));

    ASSERT_TRUE(eventually([&] { return !urlOpener.urls.isEmpty(); }));
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{QUrl(u"https://github.example/apps/corvane/installations/new"_s)});
    ASSERT_TRUE(eventually([&] { return shown(row().connectButton()); }));
    EXPECT_FALSE(shown(row().busyLabel()));
    EXPECT_EQ(countOf("POST", gitHubSetupPath), 1);
}

TEST_F(SettingsIntegrationsPageTest, DisconnectReloadsTheRepositoriesAndTheStatusesBeforeItEnds)
{
    serveOnce("GET", integrationsPath, integrationsReply({{u"github"_s, u"connected"_s, u"acme-org"_s}}));
    serve("GET", integrationsPath, integrationsReply({{u"github"_s, u"not_connected"_s, std::nullopt}}));
    serve("DELETE", gitHubIntegrationPath, jsonReply(200, QJsonObject{{u"ok"_s, true}}));
    openIntegrations();
    ASSERT_TRUE(eventually([&] { return rowShown(); }));
    const qsizetype repositoryLoads = countOf("GET", "/api/v1/repositories");

    // No confirmation is asked for.
    row().disconnectButton()->click();
    EXPECT_EQ(row().busyLabel()->text(), u"Disconnecting…"_s);
    EXPECT_TRUE(shown(row().busyLabel()));

    ASSERT_TRUE(eventually([&] { return !row().isBusy(); }));
    EXPECT_EQ(countOf("DELETE", gitHubIntegrationPath), 1);
    EXPECT_EQ(countOf("GET", "/api/v1/repositories"), repositoryLoads + 1);
    EXPECT_EQ(countOf("GET", integrationsPath), 2);
    EXPECT_EQ(row().statusLabel()->text(), u"Not connected"_s);
    EXPECT_EQ(row().detailLabel()->text(), u"Repositories, branches, pull requests, and changes."_s);
    EXPECT_EQ(row().connectButton()->text(), u"Connect"_s);
    EXPECT_FALSE(shown(row().disconnectButton()));
}

TEST_F(SettingsIntegrationsPageTest, AFailedLoadShowsTheWarningOverAnEmptyCardAndRetryLoadsAgain)
{
    serveOnce("GET", integrationsPath,
              errorReplyWithText(503, u"The integrations service is busy. Try again in a minute."_s, {}));
    serve("GET", integrationsPath, integrationsReply({{u"github"_s, u"connected"_s, u"acme-org"_s}}));
    openIntegrations();
    ASSERT_TRUE(eventually([&] { return page().warningCard()->isVisibleTo(&page()); }));
    EXPECT_EQ(page().warningCard()->message(), u"The integrations service is busy. Try again in a minute."_s);
    EXPECT_TRUE(page().card()->isVisibleTo(&page()));
    EXPECT_FALSE(page().row()->isVisibleTo(&page()));

    page().warningCard()->retryButton()->click();
    EXPECT_EQ(page().warningCard()->retryButton()->text(), u"Retrying…"_s);
    ASSERT_TRUE(eventually([&] { return rowShown(); }));
    EXPECT_FALSE(page().warningCard()->isVisibleTo(&page()));
    EXPECT_EQ(countOf("GET", integrationsPath), 2);
}

TEST_F(SettingsIntegrationsPageTest, WithoutAnIntegrationServiceRetryRepeatsTheWarningWithoutARequest)
{
    bundle = InMemoryBundleInfo(QJsonObject{});
    makeModel();
    makeScreen().show();
    choose(SettingsSection::integrations);
    ASSERT_TRUE(eventually([&] { return page().warningCard()->isVisibleTo(&page()); }));
    EXPECT_EQ(page().warningCard()->message(), u"Integrations are unavailable until the workspace is ready."_s);
    EXPECT_TRUE(page().card()->isVisibleTo(&page()));
    EXPECT_FALSE(page().row()->isVisibleTo(&page()));

    page().warningCard()->retryButton()->click();
    QTest::qWait(0);
    EXPECT_EQ(page().warningCard()->message(), u"Integrations are unavailable until the workspace is ready."_s);
    EXPECT_TRUE(service.requests().isEmpty());
}

TEST_F(SettingsIntegrationsPageTest, TheAccessLinkOpensTheGuideOnTheServiceHost)
{
    serve("GET", integrationsPath, integrationsReply({{u"github"_s, u"connected"_s, u"acme-org"_s}}));
    openIntegrations();
    ASSERT_TRUE(eventually([&] { return rowShown(); }));
    row().accessHelpLink()->click();
    QUrl expected = service.baseURL();
    expected.setPath(u"/integrations/github"_s);
    EXPECT_EQ(urlOpener.urls, QList<QUrl>{expected});
}

TEST(SettingsIntegrationsPageAddress, KeepsOnlyTheSchemeHostAndPortOfTheServiceAddress)
{
    const QList<std::pair<QString, QString>> cases{
        {u"https://api.corvane.example"_s, u"https://api.corvane.example/integrations/github"_s},
        {u"https://api.corvane.example/v1/?token=x#top"_s, u"https://api.corvane.example/integrations/github"_s},
        {u"https://user:secret@api.corvane.example:8443/api"_s, u"https://api.corvane.example:8443/integrations/github"_s},
        {u"file:///etc/passwd"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &[base, expected] : cases) {
        SCOPED_TRACE(base.toStdString());
        EXPECT_EQ(SettingsIntegrationsPage::gitHubAccessURL(QUrl(base)).toString(), expected);
    }
}

} // namespace
} // namespace corvane::testing
