#include "SettingsScreenTestSupport.h"

#include "core/APIError.h"
#include "features/settings/ui/InviteTeammateSheet.h"
#include "features/settings/ui/SettingsMembersPage.h"
#include "features/settings/ui/SettingsWorkspacePage.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"

#include <QAction>
#include <QJsonArray>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

class SettingsMembersScreenshots : public SettingsScreenTest {
protected:
    void save(QWidget &widget, QSize size, const QString &name, ColorScheme scheme)
    {
        QTest::qWait(0);
        const QImage image = renderWidget(widget, size);
        const QString path = saveScreenshot(image, u"settings/%1-%2.png"_s.arg(name, schemeName(scheme)));
        EXPECT_EQ(testing::screenFaults(widget, image), QStringList());
        EXPECT_FALSE(path.isEmpty());
        EXPECT_GT(shareOfPixelsUnlike(image, image.pixelColor(image.width() - 2, image.height() - 2)), 0.02);
    }
};

TEST_F(SettingsMembersScreenshots, RendersWorkspaceMembersAndTheInviteSheetInBothSchemes)
{
    servePlan(basicPlan(true));
    serve("GET", membersPath, membersReply());
    // The removal's reply waits a moment, so that the row can be drawn while
    // it runs.
    FakeReply slowRemoval = jsonReply(200, QJsonObject{{u"success"_s, true}});
    slowRemoval.delay = std::chrono::milliseconds(300);
    serve("DELETE", membersPath, slowRemoval);
    start();
    const QSize size(1000, 680);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(schemeName(scheme).toStdString());
        useLook(scheme);

        makeScreen(size).show();
        auto *workspace = qobject_cast<SettingsWorkspacePage *>(screen->page());
        ASSERT_NE(workspace, nullptr);
        workspace->editButton()->click();
        workspace->nameField()->selectAll();
        QTest::keyClicks(workspace->nameField(), u"Acme Robotics"_s);
        save(*screen, size, u"workspace-editing"_s, scheme);
        // Return on a blank draft: the warning under the row.
        workspace->nameField()->selectAll();
        QTest::keyClicks(workspace->nameField(), u"   "_s);
        QTest::keyClick(workspace->nameField(), Qt::Key_Return);
        ASSERT_TRUE(workspace->nameWarning()->isVisibleTo(workspace));
        save(*screen, size, u"workspace-blank-name"_s, scheme);

        choose(SettingsSection::members);
        auto *members = qobject_cast<SettingsMembersPage *>(screen->page());
        ASSERT_NE(members, nullptr);
        ASSERT_TRUE(eventually([&] { return members->memberRows().size() == 3 && !screen->screenModel().isSectionLoadRunning(); }));
        ASSERT_TRUE(planSettled());
        save(*screen, size, u"members"_s, scheme);

        members->memberRow(u"u-2"_s)->findChild<QToolButton *>(u"memberActions"_s)->click();
        members->memberMenu()->actions().first()->trigger();
        members->memberMenu()->hide();
        ConfirmationDialog *dialog = screen->memberRemovalDialog();
        ASSERT_NE(dialog, nullptr);
        QTest::qWait(0);
        save(*dialog, dialog->size(), u"member-removal-dialog"_s, scheme);
        dialog->findChild<QPushButton *>(u"confirmMemberRemoval"_s)->click();
        save(*screen, size, u"members-removing"_s, scheme);
        ASSERT_TRUE(eventually([&] { return !screen->screenModel().memberMutationID().has_value(); }));
        screen.reset();

        QWidget host;
        host.resize(900, 640);
        host.show();
        InviteTeammateSheet sheet(
            [](QString) -> QCoro::Task<void> {
                throw APIError::http(402, u"Free workspaces support up to 1 member. Subscribe to invite teammates."_s);
                co_return;
            },
            [] {}, 1.0, &host);
        sheet.show();
        QTest::keyClicks(sheet.emailField(), u"sam@northwind.test"_s);
        sheet.submit();
        ASSERT_TRUE(eventually([&] { return sheet.errorMessage().has_value(); }));
        save(sheet, sheet.size(), u"invite-member-limit"_s, scheme);
    }
}

} // namespace
} // namespace corvane::testing
