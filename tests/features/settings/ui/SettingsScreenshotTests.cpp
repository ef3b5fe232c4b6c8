#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/IntegrationRow.h"
#include "features/settings/ui/ProviderKeyCard.h"
#include "features/settings/ui/SettingsAIProviderPage.h"
#include "features/settings/ui/SettingsBillingPage.h"
#include "features/settings/ui/InviteTeammateSheet.h"
#include "features/settings/ui/SettingsIntegrationsPage.h"
#include "features/settings/ui/SettingsMembersPage.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

class SettingsScreenshots : public SettingsScreenTest {
protected:
    void save(QWidget &widget, QSize size, const QString &name, ColorScheme scheme)
    {
        QTest::qWait(0);
        const QImage image = renderWidget(widget, size);
        const QString path = saveScreenshot(image, u"settings/%1-%2.png"_s.arg(name, schemeName(scheme)));
        // The photo's pencil badge lies over the photo's corner.
        EXPECT_EQ(testing::screenFaults(widget, image, {.floating = {u"profileAvatar"_s}}), QStringList());
        EXPECT_FALSE(path.isEmpty());
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.02);
    }
};

TEST_F(SettingsScreenshots, RendersBillingTheUpgradeSheetAndAppearanceInBothSchemes)
{
    NativeBillingPlanDTO plan = activePlan(u"ws-1"_s);
    plan.renewalDate = u"2027-01-15T10:00:00.250Z"_s;
    plan.cloudHours->remainingSeconds = 26'100;
    servePlan(plan);
    start();
    const QSize size(1000, 680);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        useLook(scheme);
        // The Appearance page shows the choice the pictures are drawn in.
        defaults->setValue(u"corvane.appearance"_s, schemeName(scheme));

        makeScreen(size).show();
        choose(SettingsSection::billing);
        ASSERT_TRUE(planSettled());
        save(*screen, size, u"billing-active"_s, scheme);

        // A reload that fails keeps the plan under the warning.
        serveOnce("GET", planPath,
                  errorReplyWithText(503, u"The billing service is busy. Try again in a minute."_s, {}));
        screen->screenModel().retryBillingPlan();
        ASSERT_TRUE(eventually([&] { return screen->screenModel().billingWarning().has_value(); }));
        save(*screen, size, u"billing-warning"_s, scheme);

        choose(SettingsSection::appearance);
        save(*screen, size, u"appearance"_s, scheme);
        choose(SettingsSection::workspace);
        save(*screen, size, u"workspace"_s, scheme);
        screen.reset();

        QWidget host;
        host.resize(900, 640);
        host.show();
        {
            const std::unique_ptr<NativeUpgradeSheet> made = makeUpgradeSheet(host);
            NativeUpgradeSheet &idle = *made;
            idle.show();
            save(idle, idle.size(), u"upgrade-idle"_s, scheme);
        }
        {
            // The reply waits a moment, so that the sheet can be drawn while
            // it opens.
            FakeReply slow = jsonReply(200, QJsonObject{{u"transactionId"_s, u"txn_9"_s}});
            slow.delay = std::chrono::milliseconds(300);
            serveOnce("POST", checkoutPath, slow);
            const std::unique_ptr<NativeUpgradeSheet> made = makeUpgradeSheet(host);
            NativeUpgradeSheet &opening = *made;
            opening.show();
            opening.openCheckout();
            save(opening, opening.size(), u"upgrade-opening"_s, scheme);
            ASSERT_TRUE(eventually([&] { return !opening.isOpeningCheckout(); }));
        }
        {
            serveOnce("POST", checkoutPath, jsonReply(200, QJsonObject{{u"transactionId"_s, u"  "_s}}));
            const std::unique_ptr<NativeUpgradeSheet> made = makeUpgradeSheet(host);
            NativeUpgradeSheet &failed = *made;
            failed.show();
            failed.openCheckout();
            ASSERT_TRUE(eventually([&] { return failed.errorMessage().has_value(); }));
            save(failed, failed.size(), u"upgrade-failed"_s, scheme);
        }
    }
}

TEST_F(SettingsScreenshots, RendersIntegrationsAndTheAIProviderKeysInBothSchemes)
{
    serve("GET", integrationsPath, integrationsReply({{u"github"_s, u"needs_reauth"_s, std::nullopt}}));
    serveProvidersNotConnected();
    serve("GET", providerPath("openai"), connectionReply(true, u"sk-…a1b2"_s));
    serve("GET", providerPath("anthropic"), connectionReply(true, u"sk-ant-…9c"_s));
    serve("GET", providerPath("openrouter"),
          errorReplyWithText(503, u"OpenRouter is not answering right now. Try again in a minute."_s, {}));
    FakeReply slowSave = connectionReply(true, u"AIza…7f"_s);
    // The reply waits a moment, so that the card can be drawn while it saves.
    slowSave.delay = std::chrono::milliseconds(300);
    serve("PUT", providerPath("gemini"), slowSave);
    startWithIntegrations();
    const QSize size(1000, 560);
    const QSize tall(1000, 1500);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        useLook(scheme);

        // Each scheme's screen reads the list connected first, and after
        // that as needing attention.
        serveOnce("GET", integrationsPath, integrationsReply({{u"github"_s, u"connected"_s, u"acme-org"_s}}));
        makeScreen(size).show();
        choose(SettingsSection::integrations);
        auto *integrations = qobject_cast<SettingsIntegrationsPage *>(screen->page());
        ASSERT_NE(integrations, nullptr);
        ASSERT_TRUE(eventually([&] { return integrations->row()->isVisibleTo(integrations); }));
        save(*screen, size, u"integrations-connected"_s, scheme);
        screen->screenModel().retryIntegrationStatuses();
        ASSERT_TRUE(eventually([&] {
            return integrations->row()->statusLabel()->text() == u"Needs attention"_s
                   && !screen->screenModel().isLoadingIntegrations();
        }));
        save(*screen, size, u"integrations-needs-attention"_s, scheme);
        screen.reset();

        makeScreen(tall).show();
        choose(SettingsSection::aiProvider);
        ASSERT_TRUE(eventually([&] { return !screen->screenModel().isSectionLoadRunning(); }));
        auto *providers = qobject_cast<SettingsAIProviderPage *>(screen->page());
        ASSERT_NE(providers, nullptr);
        ProviderKeyCard *gemini = providers->card(SettingsAIProvider::gemini);
        QTest::keyClicks(gemini->keyField(), u"AIza-secret-7f"_s);
        gemini->primaryButton()->click();
        ASSERT_EQ(gemini->primaryButton()->text(), u"Saving…"_s);
        save(*screen, tall, u"ai-provider"_s, scheme);
        ASSERT_TRUE(eventually(
            [&] { return !screen->screenModel().aiProviderState(SettingsAIProvider::gemini).isSaving; }));
        screen.reset();
    }
}

// Every page, and the invite sheet over Members, in the detail area of the
// app's first window (1280 × 800) at 100 % and 125 %, in both looks: every
// card holds its wrapped lines and nothing is cut or overlaps.
TEST_F(SettingsScreenshots, EveryPageAndTheInviteSheetFitTheFirstWindowAtBothZooms)
{
    NativeBillingPlanDTO plan = activePlan(u"ws-1"_s);
    plan.subscriptionActive = false;
    plan.plan = u"team"_s;
    servePlan(plan);
    serve("GET", membersPath, membersReply());
    serve("GET", integrationsPath, integrationsReply({{u"github"_s, u"connected"_s, u"acme-org"_s}}));
    serveProvidersNotConnected();
    serve("GET", providerPath("openai"), connectionReply(true, u"sk-…a1b2"_s));
    startWithIntegrations();
    const QList<std::pair<SettingsSection, const char *>> pages = {
        {SettingsSection::workspace, "workspace"},   {SettingsSection::members, "members"},
        {SettingsSection::integrations, "integrations"}, {SettingsSection::aiProvider, "ai-provider"},
        {SettingsSection::billing, "billing"},       {SettingsSection::account, "account"},
        {SettingsSection::appearance, "appearance"},
    };
    inTheFirstWindowAtBothZoomsAndLooks([&](double zoom) { model->setContentZoom(zoom); },
                                        [&](QSize size, double zoom, ColorScheme scheme) {
        makeScreen(size).show();
        const QString suffix = zoom == 1.0 ? u"1280"_s : u"1280-125"_s;
        for (const auto &[section, name] : pages) {
            SCOPED_TRACE(name);
            choose(section);
            ASSERT_TRUE(eventually([&] { return !screen->screenModel().isSectionLoadRunning(); }));
            if (section == SettingsSection::billing) {
                ASSERT_TRUE(planSettled());
            }
            save(*screen, size, u"%1-%2"_s.arg(QLatin1String(name), suffix), scheme);
        }

        choose(SettingsSection::members);
        auto *members = qobject_cast<SettingsMembersPage *>(screen->page());
        ASSERT_NE(members, nullptr);
        ASSERT_TRUE(eventually([&] { return members->inviteButton()->isVisibleTo(members); }));
        members->inviteButton()->click();
        InviteTeammateSheet *invite = screen->inviteSheet();
        ASSERT_NE(invite, nullptr);
        QTest::keyClicks(invite->emailField(), u"sam@northwind.test"_s);
        save(*invite, invite->size(), u"invite-%1"_s.arg(suffix), scheme);
        invite->reject();
        screen.reset();
    });
}

} // namespace
} // namespace corvane::testing
