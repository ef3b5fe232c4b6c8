/*
 * Drives two dialogs of the ideas screen as real widgets: one that picks the person who gets the
 * credit for completed work, and one that creates an idea. The first runs on the screen fixture's
 * session and members service, so canned HTTP replies decide which rows or which error it shows.
 * The second takes its inputs directly and needs no server. In both fixtures the submit and cancel
 * callbacks only record into fields, and the tests click or type, let the event loop run, and then
 * read those fields. Sheets and contexts have to be dropped before the models under them are set
 * up again.
 */
#include "IdeasScreenTestSupport.h"

#include "context/WorkspaceContext.h"
#include "features/ideas/ui/IdeaCreateSheet.h"
#include "features/ideas/ui/LinkCompletedWorkSheet.h"
#include "ui/kit/Spinner.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// With no display name the key is left out of the object altogether, not written as null.
QJsonObject member(const QString &userId, const std::optional<QString> &displayName)
{
    QJsonObject object{{u"userId"_s, userId}, {u"role"_s, u"member"_s}, {u"status"_s, u"active"_s}};
    if (displayName)
        object.insert(u"displayName"_s, *displayName);
    return object;
}

// ---- the link sheet, on the screen's session and members service

class LinkCompletedWorkSheetTest : public IdeasScreenTest {
protected:
    // Called before start() in these tests, so the reply is in place when the models come up. An
    // empty list still gives a well-formed 200 reply, which is how the "no members" case differs
    // from a failed load.
    void serveMembers(const QString &workspaceID, const QList<QJsonObject> &members)
    {
        QJsonArray list;
        for (const QJsonObject &one : members)
            list.append(one);
        serve("GET", membersPath(workspaceID),
              jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, workspaceID}, {u"name"_s, u"Acme"_s}}},
                                         {u"members"_s, list},
                                         {u"invitations"_s, QJsonArray{}}}));
    }

    static QByteArray membersPath(const QString &workspaceID)
    {
        return "/api/v1/workspaces/" + workspaceID.toUtf8() + "/members";
    }

    // What the shell hands the sheet: its context and the session and
    // members service.
    ScreenContext &context()
    {
        // Made on first use, so a test can arrange its models beforehand, and then reused. A test
        // that sets up the models again must reset screenContext itself, or it gets the context
        // built over the earlier ones.
        if (!screenContext) {
            sheet.reset();
            screenContext = makeContext();
        }
        return *screenContext;
    }

    // Lends plain pointers to the fixture's own objects, read at the time of the call, so the
    // models must already exist.
    CompletedWorkPeople people() { return {.session = &session, .members = members.get()}; }

    // Returns only once loading has ended, so callers see the final rows or error. The wait uses
    // EXPECT_TRUE because ASSERT macros need a function returning void, and this one returns a
    // reference.
    LinkCompletedWorkSheet &openSheet()
    {
        sheet = std::make_unique<LinkCompletedWorkSheet>(
            context(), people(), idea(u"i1"_s, u"Offline mode"_s), false, [this] { ++cancels; },
            [this](QString userID) -> QCoro::Task<void> {
                submitted.append(userID);
                co_return;
            });
        EXPECT_TRUE(eventually([&] { return !sheet->isLoading(); }));
        return *sheet;
    }

    // Members are destroyed in reverse order, so the sheet goes before the context it reads. Keep
    // these two declarations in this order.
    std::unique_ptr<ScreenContext> screenContext;
    std::unique_ptr<LinkCompletedWorkSheet> sheet;
    QStringList submitted;
    int cancels = 0;
};

TEST_F(LinkCompletedWorkSheetTest, AloneInAWorkspaceTheUserIsTheOnlyChoiceAndAlreadyChosen)
{
    // Two ways to have no team: a personal workspace, and an empty workspace list that leaves
    // nothing selected.
    for (const bool personal : {true, false}) {
        SCOPED_TRACE(personal ? "personal" : "no workspace");
        // The sheet and its context go before the models they read.
        sheet.reset();
        screenContext.reset();
        if (personal) {
            serveWorkspace(u"personal"_s);
            start();
        } else {
            serveWorkspaces({});
            start();
            ASSERT_EQ(workspaces.selectedWorkspaceID(), std::nullopt);
        }
        LinkCompletedWorkSheet &shown = openSheet();
        EXPECT_EQ(shown.pickerRows(), (QStringList{u"Choose a workspace member…"_s, u"You"_s}));
        EXPECT_EQ(shown.memberPicker()->currentText(), u"You"_s);
        EXPECT_TRUE(shown.submitButton()->isEnabled());
        EXPECT_EQ(shown.errorText(), QString());
        // The "You" row has to appear without asking the server, so no recorded path may end in
        // /members.
        const QList<RecordedRequest> sent = service.requests();
        EXPECT_TRUE(std::none_of(sent.begin(), sent.end(),
                                 [](const RecordedRequest &r) { return r.path.endsWith("/members"); }));
        QTest::mouseClick(shown.submitButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return !submitted.isEmpty(); }));
        EXPECT_EQ(submitted.constLast().toUpper(), userID());
        sheet.reset();
    }
}

TEST_F(LinkCompletedWorkSheetTest, ATeamsMembersAreLoadedOnceEachUserOnceAndNobodyChosen)
{
    // Five entries become three people. The user's own id matches despite its lower case and reads
    // "You", not "Ada"; " u2 " and "  Bo " are trimmed; the second u2 is dropped, so the first
    // name wins; the blank id is skipped. With the placeholder that makes four rows.
    serveMembers(u"ws-1"_s, {member(userID().toLower(), u"Ada"_s), member(u" u2 "_s, u"  Bo "_s),
                             member(u"u2"_s, u"Bo again"_s), member(u"  "_s, u"Nobody"_s),
                             member(u"u3"_s, u"Workspace member"_s)});
    start();
    // While the members load: the spinner's line, nothing to submit.
    LinkCompletedWorkSheet loading(context(), people(), idea(u"i1"_s, u"Offline mode"_s), false, {}, {});
    EXPECT_TRUE(loading.isLoading());
    EXPECT_FALSE(loading.submitButton()->isEnabled());
    // The sheet is never shown, so isVisible() would be false whatever the picker's state.
    // isVisibleTo() asks whether it would appear if the sheet did.
    EXPECT_FALSE(loading.memberPicker()->isVisibleTo(&loading));
    ASSERT_TRUE(eventually([&] { return !loading.isLoading(); }));
    LinkCompletedWorkSheet &shown = openSheet();
    EXPECT_EQ(shown.pickerRows(),
              (QStringList{u"Choose a workspace member…"_s, u"You"_s, u"Bo"_s, u"Workspace member"_s}));
    EXPECT_EQ(shown.memberPicker()->currentIndex(), 0);
    EXPECT_FALSE(shown.submitButton()->isEnabled());

    shown.setSelectedMemberID(u"u2"_s);
    EXPECT_TRUE(shown.submitButton()->isEnabled());
    shown.setSelectedMemberID(QString()); // the placeholder row again
    EXPECT_FALSE(shown.submitButton()->isEnabled());
    shown.setSelectedMemberID(u"u2"_s);
    QTest::mouseClick(shown.submitButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !submitted.isEmpty(); }));
    // The submitted id is the trimmed "u2", not the " u2 " the server sent.
    EXPECT_EQ(submitted, (QStringList{u"u2"_s}));
    // The members service keeps what it loaded: two sheets, one request.
    EXPECT_EQ(countOf("GET", membersPath(u"ws-1"_s)), 1);

    // While the link is made the button rests and says so.
    shown.setSubmitting(true);
    EXPECT_EQ(shown.submitButton()->text(), u"Linking…"_s);
    EXPECT_FALSE(shown.submitButton()->isEnabled());
    // Cancel stays available while linking, unlike in the creation sheet, which refuses it while
    // creating.
    EXPECT_TRUE(shown.cancelButton()->isEnabled());
    QTest::mouseClick(shown.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(LinkCompletedWorkSheetTest, WhatCannotBeLoadedIsOneRedSentenceAndNothingCanBeChosen)
{
    struct Case {
        const char *name;
        std::function<void()> prepare;
        QString sentence;
    };
    // A refusal that carries readable text is shown word for word, as with the 403; the opaque 500
    // falls back to the sheet's own sentence.
    const QList<Case> cases = {
        {"no signed-in user",
         [this] {
             session.signedIn = false;
             makeModels();
         },
         u"Your account is unavailable. Try again."_s},
        {"no members",
         [this] {
             serveMembers(u"ws-1"_s, {});
             start();
         },
         u"No workspace members are available."_s},
        {"a refused load",
         [this] {
             serve("GET", membersPath(u"ws-1"_s), errorReplyWithText(403, u"Members are private here."_s, {}));
             start();
         },
         u"Members are private here."_s},
        {"a load that fails unreadably",
         [this] {
             serve("GET", membersPath(u"ws-1"_s), opaqueErrorReply(500));
             start();
         },
         u"Workspace members could not be loaded. Try again."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both go before prepare() runs, the sheet first. The next openSheet() then builds a fresh
        // context over what prepare() set up.
        sheet.reset();
        screenContext.reset();
        c.prepare();
        LinkCompletedWorkSheet &shown = openSheet();
        EXPECT_EQ(shown.errorText(), c.sentence);
        EXPECT_FALSE(shown.memberPicker()->isVisibleTo(&shown));
        EXPECT_FALSE(shown.submitButton()->isEnabled());
        sheet.reset();
    }
}

// ---- the creation sheet, a plain view over its inputs

class IdeaCreateSheetTest : public ::testing::Test {
protected:
    // Each call destroys the sheet made before it, so a reference from an earlier call must not be
    // used afterwards. A null repositoryID gives a sheet with no repository to create in.
    IdeaCreateSheet &makeSheet(QString repositoryID = u"repo-1"_s)
    {
        sheet = std::make_unique<IdeaCreateSheet>(
            CorvaneLayoutMetrics{}, QList<GoalDTO>{project(u"g1"_s, u"Speed"_s), project(u"g2"_s, u"Search"_s)},
            std::move(repositoryID), u"acme/app"_s, false, [this] { ++cancels; },
            [this](IdeaCreateRequest request) -> QCoro::Task<void> {
                sent.append(request);
                co_return;
            });
        sheet->resize(560, 680);
        return *sheet;
    }

    std::unique_ptr<IdeaCreateSheet> sheet;
    QList<IdeaCreateRequest> sent;
    int cancels = 0;
};

TEST_F(IdeaCreateSheetTest, SendsTheTrimmedTitleAndNotesAndTheProjectOnlyWhenChosen)
{
    struct Case {
        QString title;
        QString notes;
        int project; // index in the picker; 0 is "No project linked"
        IdeaCreateRequest expected;
    };
    // Row 0 is no project and the two projects follow, so index 2 gives g2, while index 0 leaves
    // goalId unset.
    const QList<Case> cases = {
        {u"  Offline maps \n"_s, u""_s, 0,
         {.repositoryConnectionId = u"repo-1"_s, .title = u"Offline maps"_s, .description = u""_s, .goalId = {}}},
        {u"Offline maps"_s, u"\n  Keep the tiles.  \n"_s, 2,
         {.repositoryConnectionId = u"repo-1"_s, .title = u"Offline maps"_s, .description = u"Keep the tiles."_s,
          .goalId = u"g2"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        IdeaCreateSheet &shown = makeSheet();
        EXPECT_EQ(shown.projectPicker()->itemText(0), u"No project linked"_s);
        shown.titleField()->setText(c.title);
        shown.notesEditor()->setPlainText(c.notes);
        shown.projectPicker()->setCurrentIndex(c.project);
        QTest::mouseClick(shown.saveButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return !sent.isEmpty(); }));
        // Taking the request out empties the list, so the next pass waits for its own request
        // instead of finding this one.
        EXPECT_EQ(sent.takeFirst(), c.expected);
        // The body on the wire: the empty notes written, no goalId without a project.
        EXPECT_EQ(json::encode(c.expected).contains("\"description\""), true);
        EXPECT_EQ(json::encode(c.expected).contains("goalId"), c.expected.goalId.has_value());
    }
}

// The project list opens beside its field (below it, or above where the
// screen has no room), whichever project is chosen, and leaves the field
// and what it reads in view.
TEST_F(IdeaCreateSheetTest, TheProjectListOpensBesideItsField)
{
    // Some Qt styles place the popup so that the current row lies over the field, so the position
    // can depend on the choice. The first and last rows are tried.
    for (const int chosen : {0, 2}) {
        SCOPED_TRACE(chosen);
        IdeaCreateSheet &shown = makeSheet();
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        QComboBox *picker = shown.projectPicker();
        picker->setCurrentIndex(chosen);
        picker->showPopup();
        // The view sits inside a separate popup window, and it is that window's geometry that is
        // in screen coordinates, like the field's rectangle below.
        QWidget *list = picker->view()->window();
        ASSERT_TRUE(eventually([&] { return list->isVisible(); }));
        const QRect field(picker->mapToGlobal(QPoint(0, 0)), picker->size());
        // It may share the field's border line, never what the field reads.
        const QRect shownList = list->geometry();
        // QRect::bottom() is top + height - 1, so touching means sharing one pixel row. For a
        // field at top 100 and height 30, bottom is 129: a list starting at 129 passes and one at
        // 128 fails. Above the field, a list may end at 100 but not at 101.
        EXPECT_TRUE(shownList.top() >= field.bottom() || shownList.bottom() <= field.top())
            << "the list covers its field: " << shownList.top() << " to " << shownList.bottom() << " over "
            << field.top() << " to " << field.bottom();
        picker->hidePopup();
        sheet.reset();
    }
}

TEST_F(IdeaCreateSheetTest, SaveRestsForABlankTitleWithoutARepositoryAndWhileCreating)
{
    IdeaCreateSheet &shown = makeSheet();
    EXPECT_FALSE(shown.saveButton()->isEnabled());
    shown.titleField()->setText(u" \t "_s);
    EXPECT_FALSE(shown.saveButton()->isEnabled());
    shown.titleField()->setText(u"Offline maps"_s);
    EXPECT_TRUE(shown.saveButton()->isEnabled());

    shown.setSubmitting(true);
    EXPECT_FALSE(shown.saveButton()->isEnabled());
    EXPECT_EQ(shown.saveButton()->text(), u"Creating…"_s);
    EXPECT_FALSE(shown.cancelButton()->isEnabled());
    EXPECT_FALSE(shown.headerCancelButton()->isEnabled());
    // isHidden() reads the widget's own hidden flag, so it works here although the sheet itself is
    // never shown.
    EXPECT_FALSE(shown.submittingSpinner()->isHidden());
    // Calling the methods directly goes past the disabled buttons, so submit() and cancel() must
    // themselves refuse while a creation runs.
    shown.submit();
    shown.cancel();
    // One turn of the event loop lets anything queued arrive before checking that nothing did.
    QTest::qWait(0);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(cancels, 0);

    // The title is valid here, so only the missing repository can keep the button disabled. This
    // call also destroys the sheet that shown refers to.
    IdeaCreateSheet &unplaced = makeSheet(QString());
    unplaced.titleField()->setText(u"Offline maps"_s);
    EXPECT_FALSE(unplaced.saveButton()->isEnabled());
}

TEST_F(IdeaCreateSheetTest, ReturnInTheNotesIsALineBreakReturnElsewhereSavesAndEscapeCancels)
{
    IdeaCreateSheet &shown = makeSheet();
    shown.show();
    shown.activateWindow();
    // Keyboard focus needs an active window, so the setFocus() calls below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    shown.titleField()->setText(u"Offline maps"_s);

    shown.notesEditor()->setFocus();
    QTest::keyClicks(shown.notesEditor(), u"First"_s);
    QTest::keyClick(shown.notesEditor(), Qt::Key_Return);
    QTest::keyClicks(shown.notesEditor(), u"Second"_s);
    QTest::qWait(0);
    EXPECT_EQ(shown.notesEditor()->toPlainText(), u"First\nSecond"_s);
    EXPECT_TRUE(sent.isEmpty());

    shown.titleField()->setFocus();
    QTest::keyClick(shown.titleField(), Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return sent.size() == 1; }));
    // Trimming touches only the ends of the notes; the line break inside them reaches the request.
    EXPECT_EQ(sent.first().description, u"First\nSecond"_s);

    // Escape cancels, except while the creation runs.
    shown.setSubmitting(true);
    QTest::keyClick(shown.titleField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 0);
    shown.setSubmitting(false);
    QTest::keyClick(shown.titleField(), Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
}

} // namespace
} // namespace corvane::testing
