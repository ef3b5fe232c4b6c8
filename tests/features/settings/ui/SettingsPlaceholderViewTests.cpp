#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/SettingsBillingPage.h"
#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/SettingsWorkspacePage.h"
#include "ui/widgets/MacAvatarView.h"
#include "support/ScopedVariable.h"

#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

class SettingsPlaceholderViewTest : public SettingsScreenTest {
protected:
    SettingsBillingPage &billingPage() const
    {
        auto *page = qobject_cast<SettingsBillingPage *>(screen->page());
        EXPECT_NE(page, nullptr);
        return *page;
    }

    QString pageTitle() const { return screen->pageTitle()->text(); }
    QString placeholderText() const
    {
        auto *text = qobject_cast<QLabel *>(screen->page());
        return text ? text->text() : QString();
    }
};

TEST_F(SettingsPlaceholderViewTest, OpensOnWorkspaceWithTheSidebarOfSections)
{
    start();
    makeScreen().show();
    EXPECT_EQ(find<QLabel>(*screen, "settingsSidebarHeader")->text(), u"Settings"_s);
    QStringList titles;
    for (const SettingsSection section : SettingsSections::allCases) {
        if (auto *row = qobject_cast<QAbstractButton *>(screen->sidebarRow(section)))
            titles.append(row->text());
    }
    EXPECT_EQ(titles, (QStringList{u"Workspace"_s, u"Members"_s, u"Integrations"_s, u"AI Provider"_s,
                                   u"Billing & plan"_s, u"Account"_s, u"Appearance"_s}));
    EXPECT_EQ(pageTitle(), u"Workspace"_s);
    EXPECT_TRUE(qobject_cast<QAbstractButton *>(screen->sidebarRow(SettingsSection::workspace))->isChecked());
    EXPECT_NE(qobject_cast<SettingsWorkspacePage *>(screen->page()), nullptr);

    choose(SettingsSection::appearance);
    EXPECT_EQ(pageTitle(), u"Appearance"_s);
    EXPECT_TRUE(qobject_cast<QAbstractButton *>(screen->sidebarRow(SettingsSection::appearance))->isChecked());
    EXPECT_FALSE(qobject_cast<QAbstractButton *>(screen->sidebarRow(SettingsSection::workspace))->isChecked());
}

TEST_F(SettingsPlaceholderViewTest, ListsPersonalRunnerFifthOnlyWithItsSwitch)
{
    ScopedVariable runner("CORVANE_ENABLE_PERSONAL_RUNNER_UI", "1");
    bundle = InMemoryBundleInfo(QJsonObject{});
    makeModel();
    makeScreen().show();
    ASSERT_NE(screen->sidebarRow(SettingsSection::personalRunner), nullptr);
    choose(SettingsSection::personalRunner);
    EXPECT_EQ(placeholderText(), u"Personal Runner is available after signing in."_s);
}

TEST_F(SettingsPlaceholderViewTest, ShowsTheActivePlanWithItsRenewalAndCloudHours)
{
    NativeBillingPlanDTO plan = activePlan(u"ws-1"_s);
    // Fractions of a second, as the service writes its timestamps.
    plan.renewalDate = u"2027-01-15T10:00:00.123Z"_s;
    servePlan(plan);
    start();
    makeScreen().show();
    choose(SettingsSection::billing);
    ASSERT_TRUE(planSettled());
    SettingsBillingPage &page = billingPage();
    EXPECT_EQ(pageTitle(), u"Billing & plan"_s);
    EXPECT_FALSE(page.warningCard()->isVisibleTo(&page));
    EXPECT_TRUE(page.planContent()->isVisibleTo(&page));
    EXPECT_FALSE(page.planProgress()->isVisibleTo(&page));
    EXPECT_TRUE(page.renewalLabel()->isVisibleTo(&page));
    EXPECT_TRUE(page.renewalLabel()->text().startsWith(u"Renews "_s));
    EXPECT_TRUE(page.cloudHoursCard()->isVisibleTo(&page));
    EXPECT_EQ(page.remainingLabel()->text(), u"3h 20m"_s);
    EXPECT_EQ(page.actionButton()->text(), u"Manage subscription"_s);
}

TEST_F(SettingsPlaceholderViewTest, AFailedReloadKeepsThePlanUnderTheWarningAndRetryLoadsAgain)
{
    NativeBillingPlanDTO plan = basicPlan(false);
    serveOnce("GET", planPath, planReply(plan));
    serveOnce("GET", planPath, errorReply(500));
    servePlan(activePlan(u"ws-1"_s));
    start();
    makeScreen().show();
    choose(SettingsSection::billing);
    ASSERT_TRUE(planSettled());
    EXPECT_FALSE(billingPage().cloudHoursCard()->isVisibleTo(&billingPage()));
    EXPECT_EQ(billingPage().actionButton()->text(), u"Subscribe to Corvane Cloud"_s);

    // Coming back reads the plan again; this read fails.
    choose(SettingsSection::appearance);
    choose(SettingsSection::billing);
    ASSERT_TRUE(eventually([&] { return countOf("GET", planPath) == 2; }));
    ASSERT_TRUE(planSettled());
    SettingsBillingPage &page = billingPage();
    ASSERT_TRUE(page.warningCard()->isVisibleTo(&page));
    EXPECT_EQ(page.warningCard()->message(), u"refused"_s);
    EXPECT_EQ(page.warningCard()->retryButton()->text(), u"Retry"_s);
    EXPECT_TRUE(page.planContent()->isVisibleTo(&page));
    EXPECT_EQ(page.actionButton()->text(), u"Subscribe to Corvane Cloud"_s);
    EXPECT_LT(page.warningCard()->geometry().top(), page.planCard()->geometry().top());

    QTest::mouseClick(page.warningCard()->retryButton(), Qt::LeftButton);
    EXPECT_EQ(page.warningCard()->retryButton()->text(), u"Retrying…"_s);
    EXPECT_FALSE(page.warningCard()->retryButton()->isEnabled());
    ASSERT_TRUE(planSettled());
    EXPECT_FALSE(page.warningCard()->isVisibleTo(&page));
    EXPECT_EQ(page.actionButton()->text(), u"Manage subscription"_s);
    EXPECT_EQ(page.remainingLabel()->text(), u"3h 20m"_s);
}

TEST_F(SettingsPlaceholderViewTest, SubscribeOpensTheUpgradeSheetAndNotNowClosesIt)
{
    servePlan(basicPlan(false));
    start();
    makeScreen().show();
    choose(SettingsSection::billing);
    ASSERT_TRUE(planSettled());
    const int requestsBefore = service.requestCount();
    QTest::mouseClick(billingPage().actionButton(), Qt::LeftButton);
    ASSERT_NE(screen->upgradeSheet(), nullptr);
    EXPECT_TRUE(screen->upgradeSheet()->isVisible());
    EXPECT_EQ(screen->upgradeSheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(service.requestCount(), requestsBefore);

    QTest::mouseClick(screen->upgradeSheet()->notNowButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->screenModel().showingUpgrade());
    ASSERT_TRUE(eventually([&] { return screen->upgradeSheet() == nullptr; }));
}

TEST_F(SettingsPlaceholderViewTest, ABillingReturnElsewhereStartsNothing)
{
    servePlan(activePlan(u"ws-1"_s));
    start();
    makeScreen().show();
    choose(SettingsSection::appearance);
    model->handleOpenURL(QUrl(u"corvane://billing/success"_s));
    QTest::qWait(0);
    EXPECT_EQ(countOf("GET", planPath), 0);
}

// The shared cards, as every page uses them.
TEST(SettingsBuildingBlocks, TheMessageCardRetriesOncePerPressAndNotWhileBusy)
{
    int presses = 0;
    SettingsMessageCard card(u"The plan could not be loaded."_s, u"exclamationmark.triangle"_s, true,
                             [&] { ++presses; });
    card.show();
    EXPECT_EQ(card.retryButton()->text(), u"Retrying…"_s);
    EXPECT_FALSE(card.retryButton()->isEnabled());
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    EXPECT_EQ(presses, 0);

    card.setBusy(false);
    EXPECT_EQ(card.retryButton()->text(), u"Retry"_s);
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    QTest::mouseClick(card.retryButton(), Qt::LeftButton);
    EXPECT_EQ(presses, 2);
}

TEST(SettingsBuildingBlocks, ALongMessageWrapsAndKeepsRetryAtTheTrailingEdge)
{
    SettingsMessageCard card(QString(u"The service did not answer in time. "_s).repeated(6),
                             u"exclamationmark.triangle"_s, false, [] {});
    card.resize(420, card.heightForWidth(420));
    card.show();
    QTest::qWait(0);
    auto *text = card.findChild<QLabel *>(u"messageCardText"_s);
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->height(), 2 * text->fontMetrics().height());
    EXPECT_GE(card.retryButton()->geometry().left(), text->geometry().right());
    EXPECT_LE(card.retryButton()->geometry().right(), card.width());
}

TEST(SettingsBuildingBlocks, TheAvatarNamesTheMemberByNameThenAddressThenQuestionMark)
{
    struct Case {
        std::optional<QString> displayName;
        std::optional<QString> email;
        QString expected;
    };
    for (const Case &c : {Case{u"Ada Lovelace"_s, u"ada@example.com"_s, u"Ada Lovelace"_s},
                          Case{u""_s, u"ada@example.com"_s, u""_s},
                          Case{std::nullopt, u"ada@example.com"_s, u"ada@example.com"_s},
                          Case{std::nullopt, std::nullopt, u"?"_s}}) {
        SCOPED_TRACE(c.expected.toStdString());
        const WorkspaceMemberDTO member{.userId = u"u-1"_s, .email = c.email, .displayName = c.displayName};
        SettingsMemberAvatar avatar(member);
        EXPECT_EQ(avatar.avatar()->name(), c.expected);
        EXPECT_EQ(avatar.avatar()->avatarSize(), 32);
        EXPECT_EQ(avatar.avatar()->fallback(), MacAvatarFallback::initials);
    }
}

TEST(SettingsBuildingBlocks, ACardPadsAndSpacesItsContentByTheScale)
{
    SettingsCard card(1.25);
    const QMargins margins = card.contentLayout()->contentsMargins();
    // 18 × 1.25 is 22.5 points and 14 × 1.25 is 17.5: whole pixels of them.
    EXPECT_EQ(margins.left(), 23);
    EXPECT_EQ(card.contentLayout()->spacing(), 18);
    SettingsValueRow row(u"Plan"_s, u"Team"_s);
    EXPECT_EQ(row.label(), u"Plan"_s);
    EXPECT_EQ(row.value(), u"Team"_s);
}

} // namespace
} // namespace corvane::testing
