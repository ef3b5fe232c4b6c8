/*
 * Drives the invite dialog twice: alone, over a fake invite action that the test ends by hand, and
 * inside the Members page, over HTTP replies served by a fake service. In the first fixture a
 * submission records its address and then suspends, so a test can look at the sheet while it is
 * sending before it calls finish with success or an error. The second fixture needs its replies
 * served before openSheet, which starts the model, shows the screen and presses the page's invite
 * button. From there an address travels through the sheet to a POST, and the result comes back as
 * a new row, an error sentence or the upgrade sheet.
 */
#include "SettingsScreenTestSupport.h"

#include "core/APIError.h"
#include "features/settings/ui/InviteTeammateSheet.h"
#include "features/settings/ui/SettingsMembersPage.h"
#include "support/WidgetTesting.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <exception>
#include <optional>

namespace corvane::testing {
namespace {

// The sheet on its own, with an invite action that records each address and
// then waits until the test lets it end, with success or with an error.
class InviteTeammateSheetTest : public ::testing::Test {
protected:
    // Builds a sheet at scale 1.0 over a shown host. The look is chosen before the widgets are
    // made, and the sheet is already visible when a test body starts.
    InviteTeammateSheetTest()
    {
        useLook(ColorScheme::light);
        host.resize(800, 600);
        host.show();
        // The action is a coroutine: it records the address at once, then suspends until the
        // release action is triggered. It reads the failure only after it resumes, so a test may
        // decide the outcome while the invitation is already running.
        sheet = std::make_unique<InviteTeammateSheet>(
            [this](QString email) -> QCoro::Task<void> {
                sent.append(email);
                co_await qCoro(&release, &QAction::triggered);
                if (failure)
                    std::rethrow_exception(failure);
            },
            [this] { ++upgrades; }, 1.0, &host);
        sheet->show();
    }

    // Replaces the text instead of adding to it, because keyClicks inserts at the cursor and
    // several tests type into the same sheet more than once.
    void type(const QString &text)
    {
        sheet->emailField()->clear();
        QTest::keyClicks(sheet->emailField(), text);
    }
    void pressReturn() { QTest::keyClick(sheet->emailField(), Qt::Key_Return); }
    // Ends the running invitation, failing with `error` when one is given.
    void finish(std::exception_ptr error = nullptr)
    {
        // The outcome must be stored before the trigger, since the waiting action reads it when it
        // resumes. Assigning it each time also wipes the error of an earlier call, so a plain
        // finish() means success. The event pass lets queued continuations run before the caller
        // looks at the sheet.
        failure = error;
        release.trigger();
        QCoreApplication::processEvents();
    }
    // Asks whether the widget would show within its own window, so a hidden parent counts as
    // hidden but the window's own visibility does not matter.
    static bool shown(const QWidget *widget) { return widget->isVisibleTo(widget->window()); }

    // The host is declared before the sheet and so destroyed after it. The sheet is the host's
    // child as well as owned by the unique_ptr; deleting it first takes it off the host's list of
    // children, and it is not deleted twice.
    QWidget host;
    QAction release;
    std::exception_ptr failure;
    QStringList sent;
    int upgrades = 0;
    std::unique_ptr<InviteTeammateSheet> sheet;
};

// Follows one invitation through idle, sending and accepted, and tries every way to send again or
// leave while it is suspended.
TEST_F(InviteTeammateSheetTest, SendsTheTrimmedAddressOnceAndClosesOnSuccess)
{
    EXPECT_EQ(sheet->sendButton()->text(), u"Send invitation"_s);
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    type(u"  ada@corp.test  "_s);
    ASSERT_TRUE(sheet->sendButton()->isEnabled());

    sheet->sendButton()->click();
    ASSERT_EQ(sent, QStringList{u"ada@corp.test"_s});
    // Trimming applies to the address that is sent, not to the field: the user's text stays
    // exactly as typed, with both pairs of spaces.
    EXPECT_EQ(sheet->emailField()->text(), u"  ada@corp.test  "_s);
    EXPECT_TRUE(sheet->isSubmitting());
    EXPECT_TRUE(shown(sheet->sendProgress()));
    EXPECT_EQ(sheet->sendProgress()->findChild<QLabel *>(u"progressLabelText"_s)->text(), u"Sending…"_s);
    EXPECT_FALSE(sheet->sendButton()->isEnabled());
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_FALSE(sheet->closeButton()->isEnabled());
    // The field stays enabled while the buttons do not, so Return still reaches the sheet during
    // sending and has to be refused there.
    EXPECT_TRUE(sheet->emailField()->isEnabled());

    // A second press, Return, Cancel and Escape while it is sent do nothing.
    sheet->sendButton()->click();
    pressReturn();
    sheet->submit();
    sheet->reject();
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(sheet->isVisible());

    finish();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(InviteTeammateSheetTest, ABlankAddressKeepsSendDisabledAndReturnInert)
{
    // The text is set directly because a typed tab would arrive as a Tab key, which moves the
    // focus. The three values cover an empty field, spaces alone, and a mix with a tab.
    for (const QString &blank : {QString(), u"   "_s, u" \t "_s}) {
        SCOPED_TRACE(blank.toStdString());
        sheet->emailField()->setText(blank);
        EXPECT_FALSE(sheet->sendButton()->isEnabled());
        pressReturn();
        // Calls the submission itself, past the disabled button, to show that the blank check does
        // not rest on the button alone.
        sheet->submit();
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_FALSE(sheet->isSubmitting());
        EXPECT_TRUE(sheet->isVisible());
    }
}

TEST_F(InviteTeammateSheetTest, AFailureShowsItsSentenceAndOnlyTheMemberLimitBringsTheLink)
{
    // One way the invitation can fail, with the sentence the user should read and whether the
    // upgrade link comes with it.
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString shown;
        bool link;
    };
    // Two cases carry status 402, but only the one that begins with a capital "Free" brings the
    // link, so the status alone does not decide. The 409 shows its own text without a link, and
    // the text of the 500 is replaced by a general sentence.
    const QString limit = u"Free workspaces support up to 1 member. Upgrade to invite more."_s;
    const QList<Case> cases{
        {"member limit", std::make_exception_ptr(APIError::http(402, limit)), limit, true},
        {"another refusal", std::make_exception_ptr(APIError::http(409, u"That address is already invited."_s)),
         u"That address is already invited."_s, false},
        {"limit in other case",
         std::make_exception_ptr(APIError::http(402, u"free workspaces support up to 1 member."_s)),
         u"free workspaces support up to 1 member."_s, false},
        {"unsuitable text", std::make_exception_ptr(APIError::http(500, u"supabase relation invites missing"_s)),
         u"The invitation could not be sent. Try again."_s, false},
    };
    // All cases run on the same sheet, so each one also starts with the error of the case before
    // it still on display.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        type(u" max@corp.test"_s);
        pressReturn();
        ASSERT_TRUE(sheet->isSubmitting());
        // A new submission clears the last failure from the start.
        EXPECT_FALSE(shown(sheet->errorLabel()));
        EXPECT_FALSE(shown(sheet->upgradeLink()));
        finish(c.error);

        // After a failure the sheet must be ready for another try: still open, idle, with the
        // address untouched, leading space included, and its buttons usable again.
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_FALSE(sheet->isSubmitting());
        EXPECT_EQ(sheet->emailField()->text(), u" max@corp.test"_s);
        ASSERT_TRUE(shown(sheet->errorLabel()));
        EXPECT_EQ(sheet->errorLabel()->text(), c.shown);
        // The cast is unchecked and relies on the error label being a TextLabel; the colour role
        // is not reachable through the type the accessor returns.
        EXPECT_EQ(static_cast<TextLabel *>(sheet->errorLabel())->colorRole(), ColorRole::red);
        EXPECT_EQ(shown(sheet->upgradeLink()), c.link);
        EXPECT_EQ(sheet->sendButton()->text(), u"Send invitation"_s);
        EXPECT_TRUE(sheet->sendButton()->isEnabled());
        EXPECT_TRUE(sheet->cancelButton()->isEnabled());
        EXPECT_TRUE(sheet->closeButton()->isEnabled());
    }
    // Four cases give four sends, one each. The upgrade count stays at zero because the link was
    // shown but not pressed.
    EXPECT_EQ(sent.size(), cases.size());
    EXPECT_EQ(upgrades, 0);
}

TEST_F(InviteTeammateSheetTest, CloseAndCancelDismissTheIdleSheet)
{
    EXPECT_EQ(sheet->closeButton()->accessibleName(), u"Close invitation"_s);
    for (const char *which : {"close", "cancel"}) {
        SCOPED_TRACE(which);
        // The first pass leaves the sheet hidden, so it is shown again before the second button is
        // tried. An address is typed each time to prove that leaving discards it and sends
        // nothing.
        sheet->show();
        type(u"ada@corp.test"_s);
        if (std::string_view(which) == "close")
            sheet->closeButton()->click();
        else
            sheet->cancelButton()->click();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(sheet->result(), QDialog::Rejected);
    }
    EXPECT_TRUE(sent.isEmpty());
}

// The sheet as the Members page presents it, over the real application
// model on the loopback fake: the owner of a team workspace invites.
class InviteFromMembersTest : public SettingsScreenTest {
protected:
    static constexpr const char *membersPath = "/api/v1/workspaces/ws-1/members";
    static constexpr const char *invitePath = "/api/v1/workspaces/ws-1/invitations";

    // A members reply with one active owner and the given invitations; passing an empty array
    // describes the workspace before anyone is invited.
    static FakeReply membersReply(const QJsonArray &invitations)
    {
        const QJsonArray members{QJsonObject{{u"userId"_s, u"u-1"_s},
                                             {u"email"_s, u"ada@example.com"_s},
                                             {u"displayName"_s, u"Ada"_s},
                                             {u"role"_s, u"owner"_s},
                                             {u"status"_s, u"active"_s}}};
        return jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, u"Acme"_s}}},
                                          {u"members"_s, members},
                                          {u"invitations"_s, invitations}});
    }
    // The id is fixed, and the test finds the new row by it, so two invitations made here could
    // not be told apart.
    static QJsonObject invitation(const QString &email)
    {
        return QJsonObject{{u"id"_s, u"inv-1"_s},          {u"email"_s, email},
                           {u"role"_s, u"member"_s},       {u"status"_s, u"pending"_s},
                           {u"expiresAt"_s, u"2030-01-08T10:00:00Z"_s}, {u"createdAt"_s, u"2030-01-01T10:00:00Z"_s}};
    }

    void SetUp() override
    {
        SettingsScreenTest::SetUp();
        // An active subscription makes basicPlan a "team" plan. The empty invitation list is what
        // the page loads first; a test that expects a reload must serve another one later.
        servePlan(basicPlan(true));
        serve("GET", membersPath, membersReply({}));
    }

    // Opens Members and the invite sheet from its button.
    InviteTeammateSheet &openSheet()
    {
        // The invite button appears only after replies have arrived, hence the wait before the
        // click. The checks are EXPECT because ASSERT returns without a value, which a function
        // returning a reference cannot do. The screen keeps the sheet, so the reference is good
        // only as long as the screen holds it.
        start();
        makeScreen().show();
        choose(SettingsSection::members);
        auto *page = qobject_cast<SettingsMembersPage *>(screen->page());
        EXPECT_NE(page, nullptr);
        EXPECT_TRUE(eventually([&] { return page->inviteButton()->isVisibleTo(page); }));
        page->inviteButton()->click();
        EXPECT_NE(screen->inviteSheet(), nullptr);
        return *screen->inviteSheet();
    }
};

TEST_F(InviteFromMembersTest, SuccessClosesTheSheetAndThePendingRowAppears)
{
    serve("POST", invitePath, jsonReply(200, QJsonObject{{u"invitation"_s, invitation(u"max@corp.test"_s)}}));
    InviteTeammateSheet &sheet = openSheet();
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.emailField()->text().isEmpty());
    // The reload after the invitation finds it pending.
    serve("GET", membersPath, membersReply({invitation(u"max@corp.test"_s)}));
    QTest::keyClicks(sheet.emailField(), u" max@corp.test "_s);
    sheet.sendButton()->click();

    // Accepts a sheet that is gone or merely hidden, and asks the screen each time instead of
    // using the local reference, which may no longer point to a living sheet.
    ASSERT_TRUE(eventually([&] { return screen->inviteSheet() == nullptr || !screen->inviteSheet()->isVisible(); }));
    EXPECT_FALSE(screen->screenModel().showingInviteTeammate());
    const QList<RecordedRequest> posts = requestsTo("POST", invitePath);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(posts.first().body).object().value(u"email"_s).toString(), u"max@corp.test"_s);
    auto *page = qobject_cast<SettingsMembersPage *>(screen->page());
    // The row comes from a second request for the members, which may finish after the sheet has
    // closed, so it needs its own wait.
    ASSERT_TRUE(eventually([&] { return page->invitationRow(u"inv-1"_s) != nullptr; }));
    EXPECT_EQ(page->invitationRow(u"inv-1"_s)->findChild<QLabel *>(u"invitationEmail"_s)->text(), u"max@corp.test"_s);
}

// The sheet opens with the focus in its address: an address typed at once
// lands there and Return sends it.
TEST_F(InviteFromMembersTest, OpensWithTheFocusInTheAddressSoTypingAndReturnInvite)
{
    serve("POST", invitePath, jsonReply(200, QJsonObject{{u"invitation"_s, invitation(u"max@corp.test"_s)}}));
    InviteTeammateSheet &sheet = openSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(sheet.focusWidget(), sheet.emailField());
    // The keys go to the window, not to the field, so they reach the address only if the focus is
    // really there. That is also why the window must be exposed first.
    typeInto(*sheet.windowHandle(), u"max@corp.test"_s);
    QTest::keyClick(sheet.windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return requestsTo("POST", invitePath).size() == 1; }));
    EXPECT_EQ(QJsonDocument::fromJson(requestsTo("POST", invitePath).first().body).object().value(u"email"_s),
              u"max@corp.test"_s);
}

TEST_F(InviteFromMembersTest, TheMemberLimitLinkSwapsTheSheetForTheUpgradeSheet)
{
    // The second sentence differs from the limit text used with the sheet alone, yet the link is
    // still expected.
    serve("POST", invitePath,
          errorReplyWithText(402, u"Free workspaces support up to 1 member. Subscribe to add teammates."_s, {}));
    InviteTeammateSheet &sheet = openSheet();
    QTest::keyClicks(sheet.emailField(), u"max@corp.test"_s);
    QTest::keyClick(sheet.emailField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return sheet.errorMessage().has_value(); }));
    ASSERT_TRUE(sheet.upgradeLink()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.upgradeLink()->text(), u"Subscribe to Corvane Cloud"_s);

    sheet.upgradeLink()->click();
    // The two model flags swap within the click, while the old sheet leaves the screen later; only
    // the latter is waited for.
    EXPECT_FALSE(screen->screenModel().showingInviteTeammate());
    EXPECT_TRUE(screen->screenModel().showingUpgrade());
    ASSERT_TRUE(eventually([&] { return screen->inviteSheet() == nullptr; }));
    ASSERT_NE(screen->upgradeSheet(), nullptr);
    EXPECT_TRUE(screen->upgradeSheet()->isVisible());
}

} // namespace
} // namespace corvane::testing
