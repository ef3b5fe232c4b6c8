/*
 * Drives the workspace settings page through its own widgets and checks two sides of it: what the
 * page shows, and what the fake server was asked. A test first serves the replies that the opening
 * load or a later PATCH will meet, then opens the screen, then clicks or types. Work that depends
 * on a reply finishes later, so such checks wait through `eventually`, while checks on the state
 * during sending run straight after the click. The rename tests share one path and part at its
 * end: accepted, stopped before sending, or refused by the server.
 */
#include "SettingsScreenTestSupport.h"

#include "features/settings/ui/SettingsBuildingBlocks.h"
#include "features/settings/ui/SettingsWorkspacePage.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// The Workspace page as the screen opens on it, over the real application
// model on the loopback fake.
class SettingsWorkspacePageTest : public SettingsScreenTest {
protected:
    static constexpr const char *workspacePath = "/api/v1/workspaces/ws-1";

    // Starts the model, shows a new screen and hands back the page it opens on. Replies for the
    // opening load have to be served before this call. The reference points into the current
    // `screen`, so it must not be used once that is reset.
    SettingsWorkspacePage &open()
    {
        start();
        makeScreen().show();
        auto *page = qobject_cast<SettingsWorkspacePage *>(screen->page());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // isVisibleTo asks whether the widget would be seen if its window were, so a widget hidden by
    // itself or by a parent counts as hidden whatever the state of the window.
    static bool shown(const QWidget *widget) { return widget->isVisibleTo(widget->window()); }
    static FakeReply renamed(const QString &name)
    {
        // The new name sits inside a "workspace" object next to its id, and the tests answer the
        // PATCH with this body.
        return jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, name}}}});
    }
};

TEST_F(SettingsWorkspacePageTest, ShowsTheNameRoleAndRepositoriesAndEditOnlyForAnOwner)
{
    struct Case {
        QString role;
        QString shownRole;
        bool editable;
    };
    // The third row has an empty role: the page then shows a dash and, as for a member, no edit
    // button.
    const QList<Case> cases{
        {u"owner"_s, u"Owner"_s, true},
        {u"member"_s, u"Member"_s, false},
        {QString(), u"\u2014"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shownRole.toStdString());
        serveWorkspaces({FakeWorkspace{.id = u"ws-1"_s, .name = u"Acme"_s, .role = c.role}});
        SettingsWorkspacePage &page = open();
        EXPECT_EQ(screen->pageTitle()->text(), u"Workspace"_s);
        EXPECT_EQ(page.nameLabel()->text(), u"Acme"_s);
        EXPECT_TRUE(shown(page.nameLabel()));
        EXPECT_EQ(shown(page.editButton()), c.editable);
        EXPECT_FALSE(shown(page.nameField()));
        EXPECT_EQ(page.roleRow()->label(), u"Role"_s);
        EXPECT_EQ(page.roleRow()->value(), c.shownRole);
        EXPECT_EQ(page.repositoriesRow()->label(), u"Repositories"_s);
        EXPECT_EQ(page.repositoriesRow()->value(), u"1"_s);
        EXPECT_FALSE(shown(page.nameWarning()));
        EXPECT_FALSE(shown(page.errorLine()));
        // Ends this case's screen, so the next role is read by a newly opened one; `page` is not
        // touched after this.
        screen.reset();
    }
}

TEST_F(SettingsWorkspacePageTest, AnOwnerRenamesInPlaceWithTheNameNormalised)
{
    // The reply carries the tidy name already, so the label alone could not prove that the page
    // normalises. The request body checked at the end does.
    serve("PATCH", workspacePath, renamed(u"North Star"_s));
    SettingsWorkspacePage &page = open();
    page.editButton()->click();
    ASSERT_TRUE(shown(page.nameField()));
    EXPECT_EQ(page.nameField()->text(), u"Acme"_s);
    EXPECT_EQ(page.nameField()->placeholderText(), u"Workspace name"_s);
    EXPECT_FALSE(shown(page.nameLabel()));
    EXPECT_FALSE(shown(page.editButton()));
    EXPECT_TRUE(page.saveButton()->isEnabled());

    // With the old name selected, typing replaces "Acme" instead of adding to it.
    page.nameField()->selectAll();
    QTest::keyClicks(page.nameField(), u"  North \t  Star "_s);
    page.saveButton()->click();
    // While it is sent: the spinner and "Saving…", both buttons disabled.
    EXPECT_TRUE(shown(page.saveProgress()));
    EXPECT_EQ(page.saveProgress()->findChild<QLabel *>(u"progressLabelText"_s)->text(), u"Saving…"_s);
    EXPECT_FALSE(page.saveButton()->isEnabled());
    EXPECT_FALSE(page.cancelButton()->isEnabled());

    // The reply is handled only when events run, which is why the sending state above could be
    // checked first. The label coming back marks the end of the edit.
    ASSERT_TRUE(eventually([&] { return shown(page.nameLabel()); }));
    EXPECT_EQ(page.nameLabel()->text(), u"North Star"_s);
    EXPECT_FALSE(shown(page.nameField()));
    const QList<RecordedRequest> patches = requestsTo("PATCH", workspacePath);
    // Fatal on purpose: `first()` below needs a non-empty list. Exactly one entry also shows that
    // the click sent the rename once.
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(patches.first().body).object(), QJsonObject({{u"name"_s, u"North Star"_s}}));
}

TEST_F(SettingsWorkspacePageTest, ReturnOnABlankDraftWarnsAndCancelShowsTheOldName)
{
    SettingsWorkspacePage &page = open();
    page.editButton()->click();
    page.nameField()->selectAll();
    QTest::keyClicks(page.nameField(), u"   "_s);
    EXPECT_FALSE(page.saveButton()->isEnabled());
    // Save is disabled for a blank draft, so Return is the way left to submit it, and it must lead
    // to the warning and not to a request.
    QTest::keyClick(page.nameField(), Qt::Key_Return);

    ASSERT_TRUE(shown(page.nameWarning()));
    EXPECT_EQ(page.nameWarningLabel()->text(), u"Enter a workspace name."_s);
    EXPECT_TRUE(shown(page.nameField()));
    // The draft keeps its three spaces: refusing it does not tidy what was typed.
    EXPECT_EQ(page.nameField()->text(), u"   "_s);
    EXPECT_EQ(countOf("PATCH", workspacePath), 0);

    page.cancelButton()->click();
    EXPECT_FALSE(shown(page.nameWarning()));
    EXPECT_FALSE(shown(page.nameField()));
    EXPECT_EQ(page.nameLabel()->text(), u"Acme"_s);
}

TEST_F(SettingsWorkspacePageTest, AFailedRenameKeepsTheEditorAndTheTypedText)
{
    // The server's own text has to reach the same warning line that a blank name uses.
    serve("PATCH", workspacePath, errorReplyWithText(409, u"That workspace name is taken."_s, {}));
    SettingsWorkspacePage &page = open();
    page.editButton()->click();
    page.nameField()->selectAll();
    QTest::keyClicks(page.nameField(), u"Taken"_s);
    QTest::keyClick(page.nameField(), Qt::Key_Return);

    ASSERT_TRUE(eventually([&] { return shown(page.nameWarning()); }));
    EXPECT_EQ(page.nameWarningLabel()->text(), u"That workspace name is taken."_s);
    EXPECT_TRUE(shown(page.nameField()));
    EXPECT_EQ(page.nameField()->text(), u"Taken"_s);
    // Both buttons work again and the progress is gone, so the user can correct the name and send
    // it again without reopening the editor.
    EXPECT_TRUE(page.saveButton()->isEnabled());
    EXPECT_TRUE(page.cancelButton()->isEnabled());
    EXPECT_FALSE(shown(page.saveProgress()));
    EXPECT_EQ(page.saveButton()->text(), u"Save"_s);
}

TEST_F(SettingsWorkspacePageTest, TheRepositoryContextsErrorIsTheCardsLastLine)
{
    // Served before `start()`, so the first read of the repositories already fails.
    serve("GET", "/api/v1/repositories",
          errorReplyWithText(503, u"Repositories are not answering right now."_s, {}));
    start();
    makeScreen().show();
    auto *page = qobject_cast<SettingsWorkspacePage *>(screen->page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(eventually([&] { return shown(page->errorLine()); }));
    // Only the presence of a text is checked, so the wording may change without breaking this
    // test.
    EXPECT_FALSE(page->errorLineLabel()->text().isEmpty());
    EXPECT_EQ(page->repositoriesRow()->value(), u"0"_s);
}

// A switch empties the repository list and reads it again: until it has
// come, the count is not known, not "0".
TEST_F(SettingsWorkspacePageTest, WhileTheRepositoriesAreReadTheRowSaysTheyAreLoading)
{
    SettingsWorkspacePage &page = open();
    ASSERT_EQ(page.repositoriesRow()->value(), u"1"_s);

    // A stalled reply holds the read open, which keeps the loading state in place long enough to
    // look at it.
    serve("GET", "/api/v1/repositories", FakeReply{.stall = true});
    AppModel::startDetached(model->contextLoad().selectWorkspace(u"ws-1"_s), u"test.selectWorkspace"_s);
    ASSERT_TRUE(eventually([&] { return model->repositoryContext().isLoading(); }));
    EXPECT_EQ(page.repositoriesRow()->value(), u"Loading\u2026"_s);

    // Selecting the workspace once more starts a new read, and its two names must replace the
    // loading text with "2" although the earlier read was left stalled.
    serveRepositories({u"acme/app"_s, u"acme/site"_s});
    AppModel::startDetached(model->contextLoad().selectWorkspace(u"ws-1"_s), u"test.selectWorkspace"_s);
    EXPECT_TRUE(eventually([&] { return page.repositoriesRow()->value() == u"2"_s; }))
        << page.repositoriesRow()->value().toStdString();
}

} // namespace
} // namespace corvane::testing
