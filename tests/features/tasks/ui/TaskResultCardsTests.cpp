/*
 * Checks the cards that show a task's results, and a plain text view for long output, without a
 * running pane. Each test builds its data, hands it to a widget and reads the widget back through
 * accessors or object names. The repository rules are tested first as static functions and then as
 * labels in finished rows. Callbacks record into lists or do nothing, so no task or address is
 * really opened. The last test stacks the four kinds of card in one column, renders it in both
 * colour schemes and checks the image.
 */
#include "ui/kit/KitTesting.h"

#include "features/tasks/ui/TaskActivityCard.h"
#include "features/tasks/ui/TaskResultCards.h"
#include "ui/widgets/LazyPlainTextView.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/ElidedLabel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
// The open-task action runs as a coroutine the card does not keep: let the
// event loop turn a few times for it.
bool settles(const std::function<bool()> &condition)
{
    // The limit makes a condition that never comes true fail the test instead of hanging it. Turns
    // are not time: processEvents() returns when nothing is pending, so this suits work that is
    // already queued, not work that waits on a timer.
    for (int turn = 0; turn < 100 && !condition(); ++turn)
        QCoreApplication::processEvents();
    return condition();
}

// Both ids derive from the full name, so acme/web gives link-acme/web and repo-acme/web, and two
// repositories in one card stay distinct. Files, finalization and pull request are left unset for
// the test to fill in.
TaskDetailRepositoryDTO repository(const QString &fullName)
{
    return TaskDetailRepositoryDTO{
        .taskRepositoryId = u"link-"_s + fullName,
        .repository = RepositorySummaryDTO{.id = u"repo-"_s + fullName, .name = fullName, .fullName = fullName},
        .changed = true,
    };
}

TaskDetailRepositoryPullRequestDTO pullRequest(qint64 number)
{
    return TaskDetailRepositoryPullRequestDTO{.number = number, .state = u"open"_s};
}

QString labelText(const QWidget &parent, const QString &name)
{
    if (const auto *label = parent.findChild<QLabel *>(name))
        return label->text();
    const auto *elided = parent.findChild<ElidedLabel *>(name);
    return elided ? elided->text() : u"<none>"_s;
}

// ---- repository changes

TEST(TaskRepositoryChangesCard, RowRulesGiveFileCountsFinalizationWordsAndGitHubStatus)
{
    // An empty optional in count or finalization means that the row has nothing to show there. The
    // status is a plain string because there is a text even without a pull request: "No PR".
    struct Case {
        const char *why;
        std::optional<QList<QString>> files;
        std::optional<QString> state;
        std::optional<TaskDetailRepositoryPullRequestDTO> pr;
        std::optional<QString> count;
        std::optional<QString> finalization;
        ColorRole colour;
        QString status;
    };
    // Number 0 stands for no pull request yet. With branchOnly set the status becomes "Branch
    // ready"; without it, as in the fourth case, it is "No PR".
    TaskDetailRepositoryPullRequestDTO branch = pullRequest(0);
    branch.branchOnly = true;
    branch.headBranch = u"corvane/task-1"_s;
    // An empty file list gives no count at all, the same as an absent one, and never "0 files
    // changed". State words are split at underscores and capitalised one by one, so
    // waiting_for_push reads "Waiting For Push" and FAILED reads "Failed".
    const Case cases[] = {
        {"three files, completed, PR 42", QList<QString>{u"a"_s, u"b"_s, u"c"_s}, u"completed"_s, pullRequest(42),
         u"3 files changed"_s, u"Completed"_s, ColorRole::green, u"PR #42"_s},
        {"one file: singular; snake case words", QList<QString>{u"a"_s}, u"waiting_for_push"_s, std::nullopt,
         u"1 file changed"_s, u"Waiting For Push"_s, ColorRole::secondaryText, u"No PR"_s},
        {"failed in red, whatever its case", QList<QString>{}, u"FAILED"_s, branch, std::nullopt, u"Failed"_s,
         ColorRole::red, u"Branch ready"_s},
        {"unchanged is green; number 0 not branch-only", std::nullopt, u"unchanged"_s, pullRequest(0), std::nullopt,
         u"Unchanged"_s, ColorRole::green, u"No PR"_s},
        {"no finalization", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         ColorRole::secondaryText, u"No PR"_s},
    };
    for (const Case &c : cases) {
        TaskDetailRepositoryDTO entry = repository(u"acme/web"_s);
        entry.changedFiles = c.files;
        if (c.state)
            entry.finalization = TaskDetailRepositoryFinalizationDTO{.state = *c.state};
        entry.pullRequest = c.pr;
        EXPECT_EQ(TaskRepositoryChangesCard::fileCountText(entry), c.count) << c.why;
        EXPECT_EQ(TaskRepositoryChangesCard::finalizationText(entry), c.finalization) << c.why;
        // The colour function takes a state and not an entry, so the last case, which has no
        // state, skips it.
        if (c.state) {
            EXPECT_EQ(TaskRepositoryChangesCard::finalizationColor(*c.state), c.colour) << c.why;
        }
        EXPECT_EQ(TaskRepositoryChangesCard::gitHubStatusText(entry), c.status) << c.why;
    }
}

TEST(TaskRepositoryChangesCard, ShowsTheSummaryOnlyWhenPresentAndDividesBetweenBlocks)
{
    TaskDetailRepositoryDTO web = repository(u"acme/web"_s);
    web.primary = true;
    web.changedFiles = QList<QString>{u"a"_s, u"b"_s, u"c"_s};
    web.finalization = TaskDetailRepositoryFinalizationDTO{.state = u"completed"_s};
    web.pullRequest = pullRequest(42);
    const TaskDetailRepositoryDTO api = repository(u"acme/api"_s);

    // An empty summary builds no label, not a blank one. The blocks are then just the two rows,
    // which need one divider between them.
    const TaskRepositoryChangesCard empty({web, api}, u""_s, {});
    EXPECT_EQ(empty.summaryLabel(), nullptr);
    ASSERT_EQ(empty.rows().size(), 2);
    EXPECT_EQ(empty.dividers().size(), 1) << "one divider, between the two rows";
    // A row carries the id of its entry as object name. Names such as fileCount repeat in every
    // row, so the lookups start from a row and not from the card, where the first match would win.
    EXPECT_EQ(empty.rows().at(0)->objectName(), web.id());
    EXPECT_EQ(labelText(*empty.rows().at(0), u"repositoryName"_s), u"acme/web"_s);
    EXPECT_EQ(labelText(*empty.rows().at(0), u"primaryBadge"_s), u"Primary"_s);
    EXPECT_EQ(labelText(*empty.rows().at(0), u"fileCount"_s), u"3 files changed"_s);
    EXPECT_EQ(labelText(*empty.rows().at(0), u"finalizationState"_s), u"Completed"_s);
    EXPECT_EQ(labelText(*empty.rows().at(0), u"gitHubStatus"_s), u"PR #42"_s);
    EXPECT_EQ(labelText(*empty.rows().at(1), u"primaryBadge"_s), u"<none>"_s);
    EXPECT_EQ(labelText(*empty.rows().at(1), u"fileCount"_s), u"<none>"_s);

    // The blocks are now the summary and a single row, again two, so again one divider. The bold
    // tags must come out as typed: a QLabel left on its automatic format would take this summary
    // for rich text and hide them.
    const TaskRepositoryChangesCard summarised({api}, u"<b>Moved</b> the cut-off."_s, {});
    ASSERT_NE(summarised.summaryLabel(), nullptr);
    EXPECT_EQ(summarised.summaryLabel()->text(), u"<b>Moved</b> the cut-off."_s);
    EXPECT_EQ(summarised.summaryLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(summarised.dividers().size(), 1) << "the summary's divider only";
}

// ---- pull request

TEST(TaskPullRequestCard, ShowsTheNumberAMiddleDotAndTheStateInCapitalisedWords)
{
    // Each word gets one capital and its other letters go to lower case, so MERGED becomes Merged
    // and "changes requested" has both words raised.
    const struct {
        QString state;
        QString shown;
    } cases[] = {{u"open"_s, u"Open"_s}, {u"changes requested"_s, u"Changes Requested"_s}, {u"MERGED"_s, u"Merged"_s}};
    for (const auto &c : cases) {
        const TaskPullRequestCard card(TaskDetailPullRequestDTO{.number = 128, .url = u"https://x/1"_s, .state = c.state},
                                       {});
        EXPECT_EQ(card.numberLabel()->text(), u"#128"_s);
        EXPECT_EQ(card.stateLabel()->text(), c.shown);
        // The dot and the heading are found by their text among all the labels of the card. This
        // proves that they are present, not where they stand.
        QStringList texts;
        for (const QLabel *label : card.findChildren<QLabel *>())
            texts.append(label->text());
        EXPECT_TRUE(texts.contains(u"·"_s));
        EXPECT_TRUE(texts.contains(u"Pull request"_s));
    }
}

// ---- revert source

struct RevertFixture {
    // The callbacks made in card() capture this fixture by address, so a test must declare the
    // fixture before the card and keep it alive as long as the card can call back.
    QStringList openedTasks;
    QList<QUrl> openedURLs;

    std::unique_ptr<TaskRevertSourceCard> card(TaskRevertSourceDTO source)
    {
        return std::make_unique<TaskRevertSourceCard>(
            std::move(source), CorvaneLayoutMetrics{},
            [this](QString taskID) -> QCoro::Task<void> {
                // A coroutine lambda reaches its captures through the lambda object, which a
                // suspended body could outlive. This body never suspends; a co_await placed ahead
                // of this line would need the captures kept alive some other way.
                openedTasks.append(taskID);
                co_return;
            },
            [this](const QUrl &url) { openedURLs.append(url); });
    }
};

TEST(TaskRevertSourceCard, TheTaskButtonShowsAnIdentifierOnlyWhenThereIsOneAndOpensTheTaskOnce)
{
    // An absent identifier and an empty one must look alike: the task button is there, the
    // identifier label is not. As the source has no pull request either, both the link and the
    // plain number are missing too.
    for (const std::optional<QString> &identifier : {std::optional<QString>{}, std::optional<QString>{u""_s}}) {
        RevertFixture fixture;
        auto card = fixture.card({.task = TaskRevertSourceDTO::OriginalTask{
                                      .id = u"task-7"_s, .title = u"Fix cut-off"_s, .identifier = identifier}});
        ASSERT_NE(card->taskButton(), nullptr);
        EXPECT_EQ(card->taskIdentifierLabel(), nullptr);
        EXPECT_EQ(card->pullRequestLink(), nullptr);
        EXPECT_EQ(card->pullRequestLabel(), nullptr);
    }
    RevertFixture fixture;
    auto card = fixture.card({.task = TaskRevertSourceDTO::OriginalTask{
                                  .id = u"task-7"_s, .title = u"Fix cut-off"_s, .identifier = u"NW-7"_s}});
    ASSERT_NE(card->taskIdentifierLabel(), nullptr);
    EXPECT_EQ(card->taskIdentifierLabel()->text(), u"NW-7"_s);
    card->taskButton()->click();
    // The click starts a coroutine, so the test lets the event loop turn until the id has been
    // recorded.
    ASSERT_TRUE(settles([&] { return !fixture.openedTasks.isEmpty(); }));
    // Compares the whole list, so a task opened twice by now would fail here as well.
    EXPECT_EQ(fixture.openedTasks, QStringList{u"task-7"_s});
}

TEST(TaskRevertSourceCard, ThePullRequestNumberOpensOnlyAWebAddressWithAHost)
{
    const struct {
        std::optional<QString> url;
        bool link;
    } cases[] = {
        {u"https://github.com/acme/web/pull/9"_s, true},
        {u"HTTP://github.com/acme/web/pull/9"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"corvane://task/1"_s, false},
        {u"https:///pull/9"_s, false},
        {u"not a url"_s, false},
        {u""_s, false},
        {std::nullopt, false},
    };
    for (const auto &c : cases) {
        RevertFixture fixture;
        auto card = fixture.card({.pullRequest = TaskRevertSourceDTO::OriginalPullRequest{.number = 9, .url = c.url}});
        const std::string why = c.url.value_or(u"(none)"_s).toStdString();
        EXPECT_EQ(card->taskButton(), nullptr);
        // Exactly one of link and label exists in each case, so both branches also check that the
        // other is null.
        if (c.link) {
            ASSERT_NE(card->pullRequestLink(), nullptr) << why;
            EXPECT_EQ(card->pullRequestLabel(), nullptr) << why;
            card->pullRequestLink()->click();
            ASSERT_EQ(fixture.openedURLs.size(), 1) << why;
            EXPECT_EQ(fixture.openedURLs.front().host(), u"github.com"_s);
        } else {
            EXPECT_EQ(card->pullRequestLink(), nullptr) << why;
            ASSERT_NE(card->pullRequestLabel(), nullptr) << why;
            EXPECT_EQ(card->pullRequestLabel()->text(), u"PR #9"_s) << why;
            // Shows that nothing in the card can be pressed when the address is refused. This
            // works because the source has no task, whose button would be found too.
            EXPECT_TRUE(card->findChildren<QAbstractButton *>().isEmpty()) << why;
        }
    }
}

TEST(TaskRevertSourceCard, WithNeitherTaskNorPullRequestShowsTheTitleAlone)
{
    RevertFixture fixture;
    auto card = fixture.card({});
    // Counting every label, not asking the accessors, also catches a stray separator or an empty
    // label left behind.
    const QList<QLabel *> labels = card->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.front()->text(), u"Reverts"_s);
}

// ---- activity

TaskActivityDTO activityEvent(const QString &id, const QString &type, const QString &message,
                              std::optional<TaskActivityDiagnosticsDTO> details = std::nullopt)
{
    return TaskActivityDTO{.id = id, .type = type, .message = message, .createdAt = u"2026-03-01T10:00:00Z"_s,
                           .details = std::move(details)};
}

TEST(TaskActivityCard, StartsCollapsedAndOpensOneRowPerEventInOrder)
{
    TaskActivityCard card({activityEvent(u"e1"_s, u"created"_s, u"OpenAI Codex opened it"_s),
                           activityEvent(u"e2"_s, u"pull-request-created"_s, u""_s)},
                          {});
    // The rows are not built until the card is first opened, so a collapsed card reports none,
    // whatever number of events it holds.
    EXPECT_FALSE(card.isExpanded());
    EXPECT_TRUE(card.rows().isEmpty());
    card.disclosureButton()->click();
    EXPECT_TRUE(card.isExpanded());
    ASSERT_EQ(card.rows().size(), 2);
    EXPECT_EQ(card.rows().at(0)->eventID(), u"e1"_s);
    // The agent's name in the message is replaced by Corvane, so the label text is not always the
    // message as it came in.
    EXPECT_EQ(card.rows().at(0)->messageLabel()->text(), u"Corvane opened it"_s);
    // Only the end is compared, which keeps the test free of whatever the card writes before the
    // dot.
    EXPECT_TRUE(card.rows().at(0)->metaLabel()->text().endsWith(u" · Created"_s));
    EXPECT_FALSE(card.rows().at(0)->isLast());
    // An empty message stays empty; the row does not fall back on the event type, which is shown
    // only in the meta line.
    EXPECT_EQ(card.rows().at(1)->messageLabel()->text(), u""_s);
    // The type is mapped to a label and not just split into words: "pull-request-created" gives
    // "Pull request", without "created".
    EXPECT_TRUE(card.rows().at(1)->metaLabel()->text().endsWith(u" · Pull request"_s));
    EXPECT_TRUE(card.rows().at(1)->isLast());
    card.disclosureButton()->click();
    EXPECT_FALSE(card.isExpanded());
}

TEST(TaskActivityCard, ViewDetailsShowsOnlyTheLinesThatApply)
{
    TaskActivityCard card(
        {activityEvent(u"redundant"_s, u"regression_coverage_checked"_s, u"regression coverage checked."_s,
                       TaskActivityDiagnosticsDTO{.detail = u"No dedicated regression test was needed."_s}),
         activityEvent(u"exit"_s, u"running_checks"_s, u"Checks ran"_s, TaskActivityDiagnosticsDTO{.exitCode = 0}),
         activityEvent(u"all"_s, u"running_checks"_s, u"Test failed"_s,
                       TaskActivityDiagnosticsDTO{.detail = u"One test timed out"_s, .command = u"npm test"_s,
                                                  .rawOutput = u"FAIL src/a.test.ts\n  expected 1"_s,
                                                  .exitCode = 1})},
        {});
    // Must come before any use of rows(), which is empty until the card has been opened.
    card.setExpanded(true);
    ASSERT_EQ(card.rows().size(), 3);
    EXPECT_EQ(card.rows().at(0)->detailsButton(), nullptr) << "a redundant detail alone shows no disclosure";

    // Exit code 0 is a value, not an absence, and is enough on its own to give the row a details
    // button. Code that tested the number for truth and not for presence would lose this line.
    TaskActivityRow &exit = *card.rows().at(1);
    ASSERT_NE(exit.detailsButton(), nullptr);
    EXPECT_FALSE(exit.detailsExpanded());
    EXPECT_EQ(exit.detailLabel(), nullptr);
    EXPECT_EQ(exit.commandLabel(), nullptr);
    EXPECT_EQ(exit.rawOutputView(), nullptr);
    ASSERT_NE(exit.exitCodeLabel(), nullptr);
    EXPECT_EQ(exit.exitCodeLabel()->text(), u"Exit code: 0"_s);

    TaskActivityRow &all = *card.rows().at(2);
    // The message is reworded for display, from "Test failed" to "Test check failed".
    EXPECT_EQ(all.messageLabel()->text(), u"Test check failed"_s);
    // The labels of the group exist before it is opened; opening only changes whether they show.
    // That is why their texts can be read here and their visibility is checked separately below.
    EXPECT_EQ(all.detailLabel()->text(), u"Detail: One test timed out"_s);
    EXPECT_EQ(all.commandLabel()->text(), u"Command: npm test"_s);
    EXPECT_EQ(all.rawOutputView()->toPlainText(), u"FAIL src/a.test.ts\n  expected 1"_s);
    EXPECT_EQ(all.exitCodeLabel()->text(), u"Exit code: 1"_s);
    // The card is never put on screen, so isVisible() would be false in both states. isVisibleTo()
    // asks whether the label would show if the card did.
    EXPECT_FALSE(all.exitCodeLabel()->isVisibleTo(&card));
    all.detailsButton()->click();
    EXPECT_TRUE(all.detailsExpanded());
    EXPECT_TRUE(all.exitCodeLabel()->isVisibleTo(&card));
}

TEST(TaskActivityCard, ANewActivityListKeepsTheCardAndEachDetailsGroupAsTheUserLeftThem)
{
    const TaskActivityDiagnosticsDTO exitOnly{.exitCode = 1};
    TaskActivityCard card({activityEvent(u"e1"_s, u"created"_s, u"One"_s, exitOnly),
                           activityEvent(u"e2"_s, u"created"_s, u"Two"_s, exitOnly)},
                          {});
    card.setExpanded(true);
    card.rows().at(1)->setDetailsExpanded(true);
    // The first two events are unchanged and a third is added, as when a refresh brings in news
    // while the user is reading.
    card.setActivity({activityEvent(u"e1"_s, u"created"_s, u"One"_s, exitOnly),
                      activityEvent(u"e2"_s, u"created"_s, u"Two"_s, exitOnly),
                      activityEvent(u"e3"_s, u"merged"_s, u"Three"_s)});
    EXPECT_TRUE(card.isExpanded());
    ASSERT_EQ(card.rows().size(), 3);
    // Only the second group was opened. Finding the first shut and the second open shows that the
    // state is kept for each row and not once for the card.
    EXPECT_FALSE(card.rows().at(0)->detailsExpanded());
    EXPECT_TRUE(card.rows().at(1)->detailsExpanded());
    // This row was last before the update, so the flag has to be worked out again for rows that
    // stay.
    EXPECT_FALSE(card.rows().at(1)->isLast());
    EXPECT_TRUE(card.rows().at(2)->isLast());
}

TEST(LazyPlainTextView, HoldsAMegabyteOfOutputWholeAndPaintsOnlyTheRowsInView)
{
    QString output;
    // The size of a QString counts UTF-16 units, so the loop stops at 1,048,576 characters, after
    // some 13,600 lines of 74 to 78 characters each.
    for (int line = 0; output.size() < 1024 * 1024; ++line)
        output += u"line %1: expected the delivery estimate to use the warehouse zone, got UTC\n"_s.arg(line);
    // Ends without a line break, so the number of lines is the number of breaks plus one.
    output += u"last line"_s;

    LazyPlainTextView view;
    view.setMaximumVisibleHeight(300);
    view.setPlainText(output);
    EXPECT_EQ(view.toPlainText(), output);
    EXPECT_EQ(view.lineCount(), output.count(u'\n') + 1);
    EXPECT_EQ(view.heightForWidth(600), 300) << "a tall output scrolls inside its view";

    // Rendering has to come first, because the painted row count read below is set by the paint.
    const QImage image = testing::renderWidget(view, QSize(600, 300));
    EXPECT_GT(view.lastPaintedRowCount(), 0);
    // The two extra rows allow for one cut off at the top and one at the bottom. With a row height
    // of 16, 300 / 16 gives 18, so up to 20 rows may be painted out of the thousands held.
    EXPECT_LE(view.lastPaintedRowCount(), 300 / view.rowHeight() + 2);

    // Selection must work on the text and not on what was painted: it returns all the lines
    // although only a screenful was drawn.
    view.selectAll();
    EXPECT_EQ(view.selectedText(), output);
}

TEST(LazyPlainTextView, WithoutAMaximumAsksForEveryWrappedRow)
{
    LazyPlainTextView view;
    // At 100 columns the 250 letters wrap into rows of 100, 100 and 50. The empty line still takes
    // one row and "short" takes one, which makes five.
    view.setPlainText(QString(250, u'x') + u"\n\nshort"_s);
    const int columns = 100;
    const int width = columns * QFontMetrics(view.font()).horizontalAdvance(u'M');
    EXPECT_EQ(view.rowCount(width), 3 + 1 + 1);
    EXPECT_EQ(view.heightForWidth(width), 5 * view.rowHeight());

    // "ab" ends at column 2, so its tab becomes two spaces, while the tab that opens the second
    // line becomes four. The carriage return is dropped, and the selection gives the converted
    // text, not the input.
    view.setPlainText(u"ab\tc\r\n\td"_s);
    view.selectAll();
    EXPECT_EQ(view.selectedText(), u"ab  c\n    d"_s) << "tabs run to the next multiple of four";
}

// ---- screenshots

TEST(TaskResultCardsScreenshots, RendersTheCardsInLightAndDark)
{
    // The two repositories cover different row forms: a primary one with a file count, a finished
    // state and a numbered pull request, and another with a single file, a failed push and only a
    // branch.
    TaskDetailRepositoryDTO web = repository(u"northwind-labs/storefront-web"_s);
    web.primary = true;
    web.changedFiles = QList<QString>{u"src/a.ts"_s, u"src/b.ts"_s, u"src/c.ts"_s};
    web.finalization = TaskDetailRepositoryFinalizationDTO{.state = u"completed"_s};
    web.pullRequest = pullRequest(482);
    TaskDetailRepositoryDTO orders = repository(u"northwind-labs/orders-api"_s);
    orders.changedFiles = QList<QString>{u"api/cutoff.go"_s};
    orders.finalization = TaskDetailRepositoryFinalizationDTO{.state = u"push_failed"_s};
    TaskDetailRepositoryPullRequestDTO branch = pullRequest(0);
    branch.branchOnly = true;
    branch.headBranch = u"corvane/nw-104"_s;
    orders.pullRequest = branch;

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // Set before the widgets are built, so they are constructed under the scheme they will be
        // rendered in.
        testing::useLook(scheme);
        // Owns the cards created below through their parent argument, so each scheme starts with
        // new widgets and the old ones go at the end of the turn.
        QWidget column;
        auto *layout = new QVBoxLayout(&column);
        layout->addWidget(new TaskRepositoryChangesCard(
            {web, orders}, u"The cut-off hour is computed in the warehouse's time zone."_s, {}, &column));
        layout->addWidget(new TaskPullRequestCard(
            TaskDetailPullRequestDTO{.number = 482, .url = u"https://x/482"_s, .state = u"open"_s}, {}, &column));
        RevertFixture fixture;
        auto *revert = new TaskRevertSourceCard(
            {.task = TaskRevertSourceDTO::OriginalTask{.id = u"t"_s, .title = u"Fix timezone drift"_s,
                                                       .identifier = u"NW-98"_s},
             .pullRequest = TaskRevertSourceDTO::OriginalPullRequest{.number = 470, .url = u"https://github.com/x"_s}},
            {}, [](QString) -> QCoro::Task<void> { co_return; }, [](const QUrl &) {}, &column);
        layout->addWidget(revert);
        auto *activity = new TaskActivityCard(
            {activityEvent(u"a1"_s, u"created"_s, u"Task created"_s),
             activityEvent(u"a2"_s, u"running_checks"_s, u"Type check failed"_s,
                           TaskActivityDiagnosticsDTO{.command = u"npx tsc --noEmit"_s,
                                                      .rawOutput = u"src/a.ts(4,7): error TS2322"_s, .exitCode = 2}),
             activityEvent(u"a3"_s, u"ready_for_review"_s, u"The change is ready for review."_s)},
            {}, &column);
        layout->addWidget(activity);
        // Opening the card builds its rows; without this the at(1) on the next line would be out
        // of range.
        activity->setExpanded(true);
        activity->rows().at(1)->setDetailsExpanded(true);
        // Takes up the height left over in the 1000 pixel column, so the cards are not stretched
        // to fill it.
        layout->addStretch(1);
        const QImage image = testing::renderWidget(column, QSize(620, 1000));
        // Guards against a blank picture: more than 5% of the pixels must differ from the window
        // colour, which at 620 by 1000 is over 31,000.
        EXPECT_GT(testing::shareOfPixelsUnlike(image, CorvanePalette::color(ColorRole::window, scheme)), 0.05);
        // An empty result means that nothing was saved. The scheme is part of the file name, so
        // the dark picture does not overwrite the light one.
        EXPECT_FALSE(
            testing::saveScreenshot(image, u"task-detail/result-cards-%1.png"_s.arg(testing::schemeName(scheme)))
                .isEmpty());
        // Compared with an empty list and not just tested for emptiness, so that a failure prints
        // the faults found.
        EXPECT_EQ(testing::screenFaults(column, image), QStringList());
    }
}

} // namespace
} // namespace corvane
