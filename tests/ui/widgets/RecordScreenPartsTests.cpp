/*
 * Tests the parts that record screens share: an alert, a delete question, a modal sheet, a stack
 * with a page for each state, and a repository menu. The fixture puts a screen inside a shown
 * window; the alert, question and sheet are given the screen but must hang their boxes on the
 * window. Those three are driven by setting a message or a presented flag, then by clicking or
 * pressing a key as a user would, and both the widget and the part's own state are checked
 * afterwards. The repository tests call functions that fill a menu or work out a change.
 */
#include "ui/widgets/ActionAlert.h"
#include "ui/widgets/DeleteConfirmation.h"
#include "ui/widgets/DetailStateStack.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/widgets/ModalSheetPresenter.h"
#include "ui/widgets/RepositoryMenu.h"
#include "ui/widgets/ScreenContext.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "ui/kit/ConfirmationDialog.h"
#include "ui/kit/ProminentButton.h"
#include "ui/kit/TextLabel.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// A screen in a window of its own, with the context the parts read.
class RecordScreenPartsTest : public ::testing::Test {
protected:
    RecordScreenPartsTest()
    {
        window.resize(800, 600);
        screen = new QWidget(&window);
        window.show();
    }

    // Members are built in the order they are declared, so the defaults must come before the two
    // contexts, and those and the opener before the screen context that is made from them.
    testing::InMemoryUserDefaults defaults;
    WorkspaceContext workspaces{defaults};
    RepositoryContext repositories{defaults};
    testing::RecordingUrlOpener opener;
    ScreenContext context{workspaces, repositories, opener, 1.25};
    QWidget window;
    // Owned by the window as its child, so it is not deleted here.
    QWidget *screen = nullptr;
};

TEST_F(RecordScreenPartsTest, TheAlertShowsTheMessageOrTheFallbackAndAnyWayOutClearsIt)
{
    ActionAlert alert({.title = u"Thing action failed"_s,
                       .fallback = u"The Thing could not be updated."_s,
                       .okTitle = u"OK"_s,
                       .objectName = u"thingActionAlert"_s},
                      *screen);
    EXPECT_EQ(alert.box(), nullptr);

    // An empty message is still a message: the box opens and shows the fallback. Only an optional
    // without a value means there is nothing to show.
    alert.setMessage(QString());
    QMessageBox *box = alert.box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), u"thingActionAlert"_s);
    EXPECT_EQ(box->windowTitle(), u"Thing action failed"_s);
    EXPECT_EQ(box->text(), u"The Thing could not be updated."_s);
    // Plain text matters for the next message, whose tags must appear as typed and not turn the
    // word bold.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->parentWidget(), &window);

    // A second failure while it shows replaces the text in the same box.
    alert.setMessage(u"<b>Refused</b>"_s);
    EXPECT_EQ(alert.box(), box);
    EXPECT_EQ(box->text(), u"<b>Refused</b>"_s);

    // This name is not among the options given above, so the alert sets it by itself.
    auto *ok = box->findChild<QPushButton *>(u"alertOK"_s);
    ASSERT_NE(ok, nullptr);
    // The click clears the message as well as the box, so the screen's state and what it shows
    // stay in step. The box pointer must not be used after this.
    ok->click();
    EXPECT_EQ(alert.message(), std::nullopt);
    EXPECT_EQ(alert.box(), nullptr);

    // The same message shows again; no message closes it.
    alert.setMessage(u"<b>Refused</b>"_s);
    // The text equals the one just dismissed; the alert must not take it for a repeat and stay
    // closed.
    ASSERT_NE(alert.box(), nullptr);
    alert.setMessage(std::nullopt);
    EXPECT_EQ(alert.box(), nullptr);
}

TEST_F(RecordScreenPartsTest, TheDeleteQuestionConfirmsOnceAndAnyWayOutTakesItDown)
{
    struct Case {
        const char *name;
        bool confirm;
    };
    for (const Case &c : {Case{"confirmed", true}, Case{"cancelled", false}}) {
        SCOPED_TRACE(c.name);
        // Counted and not just flagged, so a confirmation that runs twice for one click fails the
        // test.
        int confirmations = 0;
        DeleteConfirmation question({.question = u"Delete thing?"_s,
                                     .message = u"Linked things remain."_s,
                                     .actionTitle = u"Delete thing"_s,
                                     .busyTitle = {},
                                     .objectName = u"deleteThingConfirmation"_s,
                                     .actionName = u"confirmDeleteThing"_s,
                                     .cancelName = u"cancelDeleteThing"_s},
                                    context, [&] { ++confirmations; }, *screen);
        question.setPresented(true);
        // The dialog is there only while the question is presented, so it is fetched after that
        // and must not be used once a button is clicked.
        ConfirmationDialog *dialog = question.dialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), u"deleteThingConfirmation"_s);
        EXPECT_EQ(dialog->text(), u"Delete thing?"_s);
        EXPECT_EQ(dialog->informativeText(), u"Linked things remain."_s);
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->cancelButton()->objectName(), u"cancelDeleteThing"_s);
        // The cast in the click that follows gives both branches of the choice one type, the base
        // class they share.
        ASSERT_EQ(dialog->actionButton()->objectName(), u"confirmDeleteThing"_s);
        (c.confirm ? static_cast<QAbstractButton *>(dialog->actionButton()) : dialog->cancelButton())->click();
        EXPECT_EQ(confirmations, c.confirm ? 1 : 0);
        // Both ways out must reset the question's own flag, or it would still count as presented
        // with no dialog to show.
        EXPECT_FALSE(question.isPresented());
        EXPECT_EQ(question.dialog(), nullptr);
    }
}

TEST_F(RecordScreenPartsTest, WhileBusyTheActionSaysSoOnlyWhereItHasABusyTitle)
{
    // With a busy title the button changes its text and is disabled; with an empty one it keeps
    // "Delete thing" and stays enabled.
    for (const QString &busyTitle : {u"Deleting…"_s, QString()}) {
        SCOPED_TRACE(busyTitle.toStdString());
        // The confirm callback is left empty because no button is clicked in this test.
        DeleteConfirmation question({.question = u"Delete thing?"_s,
                                     .message = u"Linked things remain."_s,
                                     .actionTitle = u"Delete thing"_s,
                                     .busyTitle = busyTitle,
                                     .objectName = u"deleteThingConfirmation"_s,
                                     .actionName = u"confirmDeleteThing"_s,
                                     .cancelName = u"cancelDeleteThing"_s},
                                    context, {}, *screen);
        // Busy before it opens counts as soon as it does.
        question.setBusy(true);
        question.setPresented(true);
        ProminentButton *action = question.dialog()->actionButton();
        EXPECT_EQ(action->text(), busyTitle.isEmpty() ? u"Delete thing"_s : busyTitle);
        EXPECT_EQ(action->isEnabled(), busyTitle.isEmpty());
        // The end of the busy state must restore the same button in the open dialog, without
        // presenting the question again.
        question.setBusy(false);
        EXPECT_EQ(action->text(), u"Delete thing"_s);
        EXPECT_TRUE(action->isEnabled());
    }
}

TEST_F(RecordScreenPartsTest, ASheetOpensInOneModalWithAFreshViewEachTimeAndEscapeTakesItDown)
{
    // The builder below reads both variables by reference at each call, so the test can change
    // what it returns later on.
    int built = 0;
    bool withSheet = true;
    ModalSheetPresenter presenter(
        u"newThingModal"_s,
        [&]() -> QWidget * {
            // The number in the label tells which build a view came from: "Sheet 1" for the first,
            // "Sheet 2" for the next.
            ++built;
            return withSheet ? new QLabel(u"Sheet %1"_s.arg(built)) : nullptr;
        },
        *screen);
    EXPECT_EQ(presenter.modal(), nullptr);

    presenter.setPresented(true);
    InWindowCreationModal *modal = presenter.modal();
    ASSERT_NE(modal, nullptr);
    // Without a fade, the checks after Escape need not wait for an animation. It can be set only
    // now, as there is no modal before the first presentation.
    modal->setFadeDuration(std::chrono::milliseconds(0));
    EXPECT_EQ(modal->objectName(), u"newThingModal"_s);
    EXPECT_EQ(modal->parentWidget(), &window);
    EXPECT_TRUE(modal->isPresented());
    EXPECT_EQ(qobject_cast<QLabel *>(modal->modal())->text(), u"Sheet 1"_s);

    // Presenting again while shown builds nothing.
    presenter.setPresented(true);
    EXPECT_EQ(built, 1);

    // The key goes to the modal, and the presenter must learn of it; if its flag stayed true, the
    // next request to present would count as a repeat and build nothing.
    QTest::keyClick(modal, Qt::Key_Escape);
    EXPECT_FALSE(presenter.isPresented());
    EXPECT_FALSE(modal->isPresented());

    presenter.setPresented(true);
    // The modal is kept and used again, while the view inside it is built anew.
    EXPECT_EQ(presenter.modal(), modal);
    EXPECT_EQ(qobject_cast<QLabel *>(modal->modal())->text(), u"Sheet 2"_s);

    // Without a view the card stays empty.
    presenter.setPresented(false);
    // The builder now returns null. The presenter must accept that and still open the modal, with
    // no view in it.
    withSheet = false;
    presenter.setPresented(true);
    EXPECT_EQ(modal->modal(), nullptr);
    EXPECT_TRUE(modal->isPresented());
}

TEST_F(RecordScreenPartsTest, TheDetailColumnShowsThePageOfEachStateAndLeavesItForAStateWithoutOne)
{
    // No page is ever set for the last state, unknown, which tests what the stack does then.
    enum class Shown { loading, error, empty, placeholder, detail, unknown };
    DetailStateStack stack(screen);
    auto *loading = new QLabel(u"Loading…"_s);
    auto *blank = new QWidget;
    auto *record = new QLabel(u"The record"_s);
    stack.setPage(Shown::loading, loading);
    // The call returns the page with its label and retry button; the page is tied to a state only
    // by the next line.
    const DetailStateStack::ErrorPage error = stack.addErrorPage(u"Retry"_s, u"retryThing"_s, 10, 1.25);
    stack.setPage(Shown::error, error.page);
    // One page for two states, added once.
    stack.setPage(Shown::empty, blank);
    stack.setPage(Shown::placeholder, blank);
    stack.setPage(Shown::detail, record);
    // Five states have been given pages, but two share the blank one, so the stack holds four.
    EXPECT_EQ(stack.count(), 4);
    // The first page is shown until a state is.
    EXPECT_EQ(stack.currentWidget(), loading);

    // The order matters. The unknown state has no page and must leave the current one, so it
    // expects the blank page only because placeholder comes just before it.
    const std::pair<Shown, QWidget *> cases[] = {
        {Shown::error, error.page}, {Shown::empty, blank},        {Shown::detail, record},
        {Shown::placeholder, blank}, {Shown::unknown, blank},     {Shown::loading, loading},
    };
    for (const auto &[state, page] : cases) {
        SCOPED_TRACE(int(state));
        stack.showState(state);
        EXPECT_EQ(stack.currentWidget(), page);
    }

    // The error page: the sentence wraps above the named retry button.
    EXPECT_EQ(error.label->parentWidget(), error.page);
    EXPECT_TRUE(error.label->wordWrap());
    EXPECT_EQ(error.retry->parentWidget(), error.page);
    EXPECT_EQ(error.retry->text(), u"Retry"_s);
    EXPECT_EQ(error.retry->objectName(), u"retryThing"_s);
    EXPECT_FALSE(error.retry->autoDefault());
    // Expected sizes go through the same scaling helper, with the 10 and 1.25 that were passed to
    // addErrorPage.
    EXPECT_EQ(error.retry->minimumHeight(), CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, 1.25));
    EXPECT_EQ(error.page->layout()->spacing(), CorvaneSpacing::pixels(10, 1.25));
}

// Builds a repository whose fields follow from its name: "web" gets the id repo-web and the full
// name acme/web. The tests below spell out these ids, so the pattern must not change without them.
RepositoryDTO repository(const QString &name)
{
    return RepositoryDTO{.id = u"repo-"_s + name, .owner = u"acme"_s, .name = name, .fullName = u"acme/"_s + name};
}

TEST_F(RecordScreenPartsTest, TheRepositoryMenuListsNoneThenTheOptionsAndChecksTheCurrentOnes)
{
    // The names are not in alphabetical order, so the checks by position also show that the menu
    // keeps the order it is given.
    const QList<RepositoryDTO> options = {repository(u"app"_s), repository(u"web"_s), repository(u"api"_s)};
    struct Case {
        const char *name;
        QList<QString> currentIDs;
        QList<bool> checked; // none, then each option
    };
    // The last case has a current id that matches no option. Nothing is marked then, not even the
    // first item, which is marked only when there are no current ids at all.
    const Case cases[] = {
        {"none", {}, {true, false, false, false}},
        {"one", {u"repo-web"_s}, {false, false, true, false}},
        {"two", {u"repo-app"_s, u"repo-api"_s}, {false, true, false, true}},
        {"one that is no option", {u"repo-gone"_s}, {false, false, false, false}},
    };
    QMenu menu(screen);
    QList<std::optional<RepositoryDTO>> chosen;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filled again over the last case's items.
        RepositoryMenu::fill(menu, u"No repository"_s, options, c.currentIDs,
                             [&](const std::optional<RepositoryDTO> &choice) { chosen.append(choice); });
        const QList<QAction *> items = menu.actions();
        // One item for none and three options. The menu is shared by the cases, so a fill that
        // left the old items in place would give eight in the second case.
        ASSERT_EQ(items.size(), 4);
        EXPECT_EQ(items[0]->text(), u"No repository"_s);
        EXPECT_EQ(items[0]->objectName(), u"noRepository"_s);
        for (qsizetype i = 0; i < options.size(); ++i) {
            EXPECT_EQ(items[i + 1]->text(), options[i].fullName);
            EXPECT_EQ(items[i + 1]->objectName(), u"repository-"_s + options[i].id);
        }
        // The mark is read from the icon: a current item has one and the others have none.
        for (qsizetype i = 0; i < items.size(); ++i)
            EXPECT_EQ(!items[i]->icon().isNull(), c.checked[i]) << i;
    }

    chosen.clear();
    // Positions are one ahead of the options because of the leading item, so item 2 is options[1],
    // web. Item 0 hands over an empty optional.
    menu.actions()[2]->trigger();
    menu.actions()[0]->trigger();
    EXPECT_EQ(chosen, (QList<std::optional<RepositoryDTO>>{options[1], std::nullopt}));
}

TEST_F(RecordScreenPartsTest, ARepositoryChoiceChangesOnlyAnotherRepositoryAndCarriesItsSummary)
{
    const RepositoryDTO web = repository(u"web"_s);
    // Written out by hand and not derived from the repository above, so the test checks the
    // copying of each field.
    const RepositorySummaryDTO webSummary{.id = u"repo-web"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    struct Case {
        const char *name;
        std::optional<RepositoryDTO> chosen;
        std::optional<QString> currentID;
        bool changes;
    };
    // Equal sides give no change, whether both are empty or both name repo-web; the other three
    // cases differ and must give one.
    const Case cases[] = {
        {"none for none", std::nullopt, std::nullopt, false},
        {"the current one", web, u"repo-web"_s, false},
        {"another one", web, u"repo-app"_s, true},
        {"one for none", web, std::nullopt, true},
        {"none for one", std::nullopt, u"repo-app"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RepositoryMenu::Change> change = RepositoryMenu::change(c.chosen, c.currentID);
        // Must be fatal, since a change that is missing where one is expected could not be read
        // below.
        ASSERT_EQ(change.has_value(), c.changes);
        if (!change)
            continue;
        // A change to none is still a change: it has a value, but its id and summary are empty.
        // That is not the same as no change at all, which is skipped above.
        EXPECT_EQ(change->id, c.chosen ? std::optional<QString>(c.chosen->id) : std::nullopt);
        EXPECT_EQ(change->summary, c.chosen ? std::optional(webSummary) : std::nullopt);
    }
}

} // namespace
} // namespace corvane
