#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/SettingsMembersPage.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// The Members page over the real application model and its members service
// on the loopback fake; the test chooses the user's role, the plan and what
// the service lists.
class SettingsMembersPageTest : public SettingsScreenTest {
protected:
    static constexpr const char *membersPath = "/api/v1/workspaces/ws-1/members";

    static QJsonObject member(const QString &userId, const std::optional<QString> &name,
                              const std::optional<QString> &email, const QString &role = u"member"_s)
    {
        QJsonObject row{{u"userId"_s, userId}, {u"role"_s, role}, {u"status"_s, u"active"_s}};
        if (name)
            row.insert(u"displayName"_s, *name);
        if (email)
            row.insert(u"email"_s, *email);
        return row;
    }
    static QJsonObject invitation(const QString &id, const QString &status)
    {
        return QJsonObject{{u"id"_s, id},
                           {u"email"_s, id + u"@corp.test"_s},
                           {u"role"_s, u"member"_s},
                           {u"status"_s, status},
                           {u"expiresAt"_s, u"2030-01-08T10:00:00Z"_s},
                           {u"createdAt"_s, u"2030-01-01T10:00:00Z"_s}};
    }
    static FakeReply membersReply(const QJsonArray &members, const QJsonArray &invitations)
    {
        return jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, u"Acme"_s}}},
                                          {u"members"_s, members},
                                          {u"invitations"_s, invitations}});
    }
    static QByteArray invitationPath(const QString &id)
    {
        return "/api/v1/workspaces/ws-1/invitations/" + id.toUtf8();
    }

    const QJsonObject owner = member(u"u-1"_s, u"Ada"_s, u"ada@example.com"_s, u"owner"_s);
    const QJsonObject max = member(u"u-2"_s, u"Max Member"_s, u"max@corp.test"_s);

    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        servePlan(basicPlan(true));
        serve("GET", membersPath, membersReply({owner, max}, {invitation(u"inv-p"_s, u"pending"_s)}));
    }

    SettingsMembersPage &open()
    {
        start();
        makeScreen().show();
        choose(SettingsSection::members);
        auto *page = qobject_cast<SettingsMembersPage *>(screen->page());
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(eventually([&] { return !screen->screenModel().isSectionLoadRunning(); }));
        return *page;
    }
    static bool shown(const QWidget *widget) { return widget && widget->isVisibleTo(widget->window()); }
    static QString text(const QWidget *row, const char *name)
    {
        auto *label = row->findChild<QLabel *>(QString::fromLatin1(name));
        return label && shown(label) ? label->text() : QString();
    }
    template <typename Button = QPushButton>
    static Button *button(const QWidget *row, const char *name)
    {
        auto *found = row->findChild<Button *>(QString::fromLatin1(name));
        return shown(found) ? found : nullptr;
    }
    // Opens the row's menu and picks "Remove from workspace".
    static void askToRemove(SettingsMembersPage &page, const QString &userID)
    {
        QWidget *row = page.memberRow(userID);
        ASSERT_NE(row, nullptr);
        auto *more = button<QToolButton>(row, "memberActions");
        ASSERT_NE(more, nullptr);
        more->click();
        ASSERT_TRUE(page.memberMenu()->isVisible());
        ASSERT_EQ(page.memberMenu()->actions().size(), 1);
        QAction *remove = page.memberMenu()->actions().first();
        EXPECT_EQ(remove->text(), u"Remove from workspace"_s);
        EXPECT_FALSE(remove->icon().isNull());
        remove->trigger();
        page.memberMenu()->hide();
    }
};

TEST_F(SettingsMembersPageTest, ListsEveryMemberAndOnlyPendingAndExpiredInvitations)
{
    serve("GET", membersPath,
          membersReply({owner, max, member(u"u-3"_s, std::nullopt, u"eve@corp.test"_s),
                        member(u"u-4"_s, std::nullopt, std::nullopt)},
                       {invitation(u"inv-p"_s, u"pending"_s), invitation(u"inv-a"_s, u"accepted"_s),
                        invitation(u"inv-e"_s, u"expired"_s), invitation(u"inv-r"_s, u"revoked"_s)}));
    start();
    makeScreen().show();
    choose(SettingsSection::members);
    auto *page = qobject_cast<SettingsMembersPage *>(screen->page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(shown(page->progress()));
    EXPECT_FALSE(shown(page->content()));
    ASSERT_TRUE(eventually([&] { return shown(page->content()); }));
    EXPECT_FALSE(shown(page->progress()));
    EXPECT_FALSE(shown(page->failureCard()));
    EXPECT_EQ(page->headerLabel()->text(), u"People with access to this workspace."_s);
    EXPECT_FALSE(shown(page->emptyLabel()));

    struct Row {
        QString id, name, email, role;
        bool menu;
    };
    const QList<Row> rows{
        {u"u-1"_s, u"Ada"_s, u"ada@example.com"_s, u"Owner"_s, false},
        {u"u-2"_s, u"Max Member"_s, u"max@corp.test"_s, u"Member"_s, true},
        {u"u-3"_s, u"eve@corp.test"_s, u"eve@corp.test"_s, u"Member"_s, true},
        {u"u-4"_s, u"Workspace member"_s, u"No email available"_s, u"Member"_s, true},
    };
    ASSERT_EQ(page->memberRows().size(), rows.size());
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const Row &expected = rows.at(index);
        SCOPED_TRACE(expected.id.toStdString());
        QWidget *row = page->memberRows().at(index);
        EXPECT_EQ(row, page->memberRow(expected.id));
        EXPECT_GE(row->height(), 58);
        EXPECT_NE(row->findChild<SettingsMemberAvatar *>(), nullptr);
        EXPECT_EQ(text(row, "memberName"), expected.name);
        EXPECT_EQ(text(row, "memberEmail"), expected.email);
        EXPECT_EQ(text(row, "memberRole"), expected.role);
        auto *more = button<QToolButton>(row, "memberActions");
        EXPECT_EQ(more != nullptr, expected.menu);
        if (more) {
            EXPECT_EQ(more->toolTip(), u"More member actions"_s);
            EXPECT_EQ(more->accessibleName(), u"More member actions for "_s + expected.name);
        }
    }

    ASSERT_TRUE(shown(page->invitationsBlock()));
    EXPECT_EQ(page->invitationsHeading()->text(), u"PENDING INVITATIONS"_s);
    ASSERT_EQ(page->invitationRows().size(), 2);
    for (const auto &[id, status] : {std::pair{u"inv-p"_s, u"Invited"_s}, std::pair{u"inv-e"_s, u"Expired"_s}}) {
        SCOPED_TRACE(id.toStdString());
        QWidget *row = page->invitationRow(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(text(row, "invitationEmail"), id + u"@corp.test"_s);
        EXPECT_EQ(text(row, "invitationStatus"), status);
        EXPECT_EQ(text(row, "invitationRole"), u"Member"_s);
        EXPECT_NE(button(row, "resendInvitation"), nullptr);
        EXPECT_NE(button(row, "revokeInvitation"), nullptr);
    }
    EXPECT_EQ(page->invitationRow(u"inv-a"_s), nullptr);
    EXPECT_EQ(page->invitationRow(u"inv-r"_s), nullptr);
}

TEST_F(SettingsMembersPageTest, NoMembersAndNoOpenInvitationsShowTheEmptyLineWithoutTheHeading)
{
    serve("GET", membersPath, membersReply({}, {invitation(u"inv-a"_s, u"accepted"_s)}));
    SettingsMembersPage &page = open();
    ASSERT_TRUE(shown(page.content()));
    EXPECT_TRUE(page.memberRows().isEmpty());
    ASSERT_TRUE(shown(page.emptyLabel()));
    EXPECT_EQ(page.emptyLabel()->text(), u"No active members found."_s);
    EXPECT_FALSE(shown(page.invitationsBlock()));
}

TEST_F(SettingsMembersPageTest, OffersInviteToAnOwnerOfATeamWorkspaceAndMenusToAnyOwner)
{
    struct Case {
        const char *name;
        QString role;
        std::optional<QString> plan; // none: the plan does not load
        bool invite;
        bool menus;
    };
    const QList<Case> cases{
        {"owner, team", u"owner"_s, u"team"_s, true, true},
        {"owner, free", u"owner"_s, u"free"_s, false, true},
        {"owner, no plan", u"owner"_s, std::nullopt, false, true},
        {"member, team", u"member"_s, u"team"_s, false, false},
        {"no role, team", QString(), u"team"_s, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serveWorkspaces({FakeWorkspace{.id = u"ws-1"_s, .name = u"Acme"_s, .role = c.role}});
        if (c.plan) {
            NativeBillingPlanDTO plan = basicPlan(true);
            plan.plan = *c.plan;
            servePlan(plan);
        } else {
            serve("GET", planPath, errorReplyWithText(503, u"The billing service is busy."_s, {}));
        }
        SettingsMembersPage &page = open();
        ASSERT_TRUE(planSettled());
        EXPECT_EQ(shown(page.inviteButton()), c.invite);
        if (c.invite) {
            EXPECT_EQ(page.inviteButton()->text(), u"Invite member"_s);
        }
        QWidget *row = page.memberRow(u"u-2"_s);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(button<QToolButton>(row, "memberActions") != nullptr, c.menus);
        EXPECT_EQ(button<QToolButton>(page.memberRow(u"u-1"_s), "memberActions"), nullptr);
        // Open invitations offer their buttons to everyone.
        EXPECT_NE(button(page.invitationRow(u"inv-p"_s), "resendInvitation"), nullptr);
        screen.reset();
    }
}

TEST_F(SettingsMembersPageTest, TheRemovalDialogNamesTheMemberAndCancelSendsNothing)
{
    serve("GET", membersPath,
          membersReply({owner, max, member(u"u-3"_s, std::nullopt, u"eve@corp.test"_s),
                        member(u"u-4"_s, std::nullopt, std::nullopt)},
                       {}));
    SettingsMembersPage &page = open();
    const QString consequence =
        u" will lose workspace access immediately. Their tasks, reviews, activity, and historical attribution will remain."_s;
    for (const auto &[id, named] : {std::pair{u"u-2"_s, u"Max Member"_s}, std::pair{u"u-3"_s, u"eve@corp.test"_s},
                                    std::pair{u"u-4"_s, u"This member"_s}}) {
        SCOPED_TRACE(id.toStdString());
        askToRemove(page, id);
        ConfirmationDialog *dialog = screen->memberRemovalDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->text(), u"Remove member from workspace?"_s);
        EXPECT_EQ(dialog->informativeText(), named + consequence);
        auto *cancel = dialog->findChild<QPushButton *>(u"cancelMemberRemoval"_s);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), u"Cancel"_s);
        cancel->click();
        ASSERT_TRUE(eventually([&] { return screen->memberRemovalDialog() == nullptr; }));
        EXPECT_FALSE(screen->screenModel().memberRemovalTarget().has_value());
    }
    EXPECT_EQ(countOf("DELETE", membersPath), 0);
}

TEST_F(SettingsMembersPageTest, ConfirmingARemovalShowsRemovingUntilTheReloadDropsTheRow)
{
    SettingsMembersPage &page = open();
    askToRemove(page, u"u-2"_s);
    ConfirmationDialog *dialog = screen->memberRemovalDialog();
    ASSERT_NE(dialog, nullptr);
    serve("DELETE", membersPath, jsonReply(200, QJsonObject{{u"success"_s, true}}));
    serve("GET", membersPath, membersReply({owner}, {}));
    auto *confirm = dialog->findChild<QPushButton *>(u"confirmMemberRemoval"_s);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->text(), u"Remove from workspace"_s);
    confirm->click();

    QWidget *row = page.memberRow(u"u-2"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(row, "rowBusyText"), u"Removing…"_s);
    EXPECT_EQ(button<QToolButton>(row, "memberActions"), nullptr);
    EXPECT_EQ(text(row, "memberRole"), u"Member"_s);

    ASSERT_TRUE(eventually([&] { return page.memberRow(u"u-2"_s) == nullptr; }));
    const QList<RecordedRequest> removals = requestsTo("DELETE", membersPath);
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(removals.first().body).object(), QJsonObject({{u"userId"_s, u"u-2"_s}}));
    EXPECT_NE(page.memberRow(u"u-1"_s), nullptr);
}

TEST_F(SettingsMembersPageTest, AnInvitationChangeShowsUpdatingAndAFailureKeepsTheList)
{
    SettingsMembersPage &page = open();
    const QByteArray path = invitationPath(u"inv-p"_s);
    serve("POST", path, jsonReply(200, QJsonObject{{u"invitation"_s, invitation(u"inv-p"_s, u"pending"_s)}}));
    QPushButton *resend = button(page.invitationRow(u"inv-p"_s), "resendInvitation");
    ASSERT_NE(resend, nullptr);
    EXPECT_EQ(resend->text(), u"Resend"_s);
    resend->click();
    EXPECT_EQ(text(page.invitationRow(u"inv-p"_s), "rowBusyText"), u"Updating…"_s);
    ASSERT_TRUE(eventually([&] { return button(page.invitationRow(u"inv-p"_s), "resendInvitation") != nullptr; }));
    EXPECT_EQ(countOf("POST", path), 1);
    EXPECT_FALSE(shown(page.mutationErrorLabel()));

    serve("DELETE", path, errorReplyWithText(500, u"The invitation service is down."_s, {}));
    QPushButton *revoke = button(page.invitationRow(u"inv-p"_s), "revokeInvitation");
    ASSERT_NE(revoke, nullptr);
    EXPECT_EQ(revoke->text(), u"Cancel"_s);
    revoke->click();
    ASSERT_TRUE(eventually([&] { return shown(page.mutationErrorLabel()); }));
    EXPECT_EQ(page.mutationErrorLabel()->text(), u"The invitation service is down."_s);
    EXPECT_EQ(static_cast<TextLabel *>(page.mutationErrorLabel())->colorRole(), ColorRole::red);
    EXPECT_NE(button(page.invitationRow(u"inv-p"_s), "revokeInvitation"), nullptr);
    EXPECT_EQ(page.memberRows().size(), 2);
}

TEST_F(SettingsMembersPageTest, AFailedLoadShowsTheCardAndRetryLoadsAgain)
{
    serve("GET", membersPath, errorReplyWithText(503, u"Members are not answering right now."_s, {}));
    SettingsMembersPage &page = open();
    ASSERT_TRUE(shown(page.failureCard()));
    EXPECT_FALSE(shown(page.content()));
    EXPECT_EQ(page.failureCard()->message(), u"Members are not answering right now."_s);
    EXPECT_EQ(page.failureCard()->retryButton()->text(), u"Retry"_s);

    serve("GET", membersPath, membersReply({owner, max}, {}));
    page.failureCard()->retryButton()->click();
    ASSERT_TRUE(eventually([&] { return shown(page.content()); }));
    EXPECT_FALSE(shown(page.failureCard()));
    EXPECT_EQ(page.memberRows().size(), 2);
}

} // namespace
} // namespace corvane::testing
