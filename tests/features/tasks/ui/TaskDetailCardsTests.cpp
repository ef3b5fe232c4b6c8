/*
 * Drives a task's detail pane with made-up task details and checks which cards it shows, in what
 * order and with what text. Two tests let the detail arrive through the served API and the Tasks
 * screen; the others, but for the last, build one with detailOf(), wrap it with inputsFor() and
 * pass it to showPane(), or to setInputs() when the pane must live on with new data. Validation
 * states come from the fixture's fake controller and reach the card through ControllerActions. The
 * last test renders the pane in two widths and both colour schemes and inspects the pictures.
 */
#include "FakeNativeControllers.h"
#include "TasksViewTestSupport.h"

#include "features/tasks/ui/TaskActivityCard.h"
#include "features/tasks/ui/TaskChecksCard.h"
#include "features/tasks/ui/TaskDetailCards.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "features/tasks/ui/TaskDetailView.h"
#include "features/tasks/ui/TaskNeedsUserCard.h"
#include "features/tasks/ui/TaskResultCards.h"
#include "features/tasks/ui/TasksView.h"
#include "ui/widgets/LazyPlainTextView.h"
#include "records/RecordCodec.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/ProminentButton.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using testing::eventually;
using testing::ListedTask;

using testing::ControllerActions;
using testing::FakeValidationController;

// A check with just a name, a status and the flag; exit code and output stay unset, and a test
// that needs them fills them in afterwards.
TaskDetailCheckDTO check(TaskDetailCheckStatus status, QString name = u"npm test"_s,
                         std::optional<bool> requiresMacValidation = std::nullopt)
{
    return TaskDetailCheckDTO{.name = std::move(name), .status = status, .requiresMacValidation = requiresMacValidation};
}

// The class names of the result cards, in order, as one line.
QString cardLine(const TaskDetailCards &cards)
{
    QStringList names;
    // className() is qualified, so for corvane::TaskChecksCard the last section after the colons
    // is TaskChecksCard. A pane without result cards gives an empty line, which the tests use to
    // expect none.
    for (const QWidget *card : cards.resultCards())
        names.append(QString::fromLatin1(card->metaObject()->className()).section(u"::"_s, -1));
    return names.join(u" | "_s);
}

// Holds one pane at a time together with the actions and the fake validation it runs on. A test
// may call showPane() repeatedly for a fresh pane per case, or setInputs() on the current pane to
// see an update. The model is started once and kept between panes.
class TaskDetailCardsTest : public testing::TasksViewTest {
protected:
    TaskDetailView &showPane(TaskDetailPaneInputs inputs, QSize size = QSize(1200, 800))
    {
        if (!model)
            start();
        // Each pane gets new actions, so the validation controller is connected once to the
        // actions in use and the observers are those of the current pane. The application's own
        // actions stand behind them for what the validation state does not cover.
        actions = std::make_unique<ControllerActions>(&model->taskDetailActions());
        actions->use(validation);
        pane = makePane(actions.get());
        pane->resize(size);
        pane->setInputs(std::move(inputs));
        pane->show();
        return *pane;
    }

    static TaskDetailDTO detailOf(TaskStatus status, QList<TaskDetailCheckDTO> checks = {})
    {
        TaskDetailDTO detail;
        // Validation states meant for this task must name this id; a state with another id does
        // not count for its card.
        detail.id = u"t-1"_s;
        detail.title = u"Speed up search"_s;
        detail.status = status;
        detail.checks = std::move(checks);
        return detail;
    }

    TaskDetailPaneInputs inputsFor(TaskDetailDTO detail)
    {
        TaskDetailPaneInputs inputs{.detail = std::move(detail)};
        // No build is run: a click on the card's button shows up as a count, and the validation
        // state does not change by itself. The co_return makes the lambda a coroutine, so it can
        // return a finished task.
        inputs.onRunMacValidation = [this]() -> QCoro::Task<void> {
            ++validationRuns;
            co_return;
        };
        return inputs;
    }

    TaskChecksCard &checksCard() const
    {
        // Looked up again at each call, because new inputs, a new validation state or a new pane
        // may have replaced the card. Use it where the detail has checks; without them the pane
        // has no such card.
        TaskChecksCard *card = pane->cards()->checksCard();
        EXPECT_NE(card, nullptr);
        return *card;
    }

    // Members are destroyed in reverse order: the pane goes first, then the actions it was given,
    // then the controller those actions follow. Keep this order when adding members.
    FakeValidationController validation;
    int validationRuns = 0;
    std::unique_ptr<ControllerActions> actions;
    std::unique_ptr<TaskDetailView> pane;
};

TEST_F(TaskDetailCardsTest, ASelectedTaskShowsItsCardsFromTheService)
{
    const ListedTask task{.id = u"t-7"_s, .title = u"Fix login"_s, .status = u"ready_for_review"_s};
    QJsonObject detail = task.detailJSON();
    // One failed and one passed check give the headline that asks for attention, the counts "1
    // passed · 1 failed" and a single failed title. The lint command gets a title of its own,
    // "Lint check failed", where other commands read "Check failed".
    detail.insert(u"checks"_s, QJsonArray{QJsonObject{{u"name"_s, u"npm run lint"_s}, {u"status"_s, u"failed"_s},
                                                      {u"exitCode"_s, 1}, {u"output"_s, u"2 problems"_s}},
                                          QJsonObject{{u"name"_s, u"npm test"_s}, {u"status"_s, u"passed"_s}}});
    detail.insert(u"pullRequest"_s, QJsonObject{{u"number"_s, 128}, {u"url"_s, u"https://example.test/pr/128"_s},
                                                {u"state"_s, u"open"_s}});
    detail.insert(u"revertSource"_s, QJsonObject{{u"task"_s, QJsonObject{{u"id"_s, u"t-2"_s}, {u"title"_s, u"Old"_s}}}});
    detail.insert(u"activity"_s, QJsonArray{QJsonObject{{u"id"_s, u"a-1"_s},
                                                        {u"type"_s, u"task.created"_s},
                                                        {u"message"_s, u"Task created"_s},
                                                        {u"createdAt"_s, u"2026-12-01T09:00:00Z"_s}}});
    serveTasks({task});
    serve("GET", "/api/v1/tasks/t-7", jsonReply(200, detail));
    start();
    TasksView &screen = showLoaded({}, QSize(1600, 900));
    viewModel().selectTask(u"t-7"_s);
    // The detail arrives later through the event loop; comparing the id as well makes sure it is
    // this task's and not another's.
    ASSERT_TRUE(eventually([&] {
        return screen.detailPane()->model().detail() && screen.detailPane()->model().detail()->id == u"t-7"_s;
    }));
    TaskDetailCards &cards = *screen.detailPane()->cards();
    EXPECT_TRUE(screen.detailPane()->cardsSlot()->isVisibleTo(screen.detailPane()));
    // The order is part of the check: checks, then pull request, then the reverted task. The
    // activity card is not among resultCards() and is looked for separately below.
    EXPECT_EQ(cardLine(cards), u"TaskChecksCard | TaskPullRequestCard | TaskRevertSourceCard"_s);
    ASSERT_NE(cards.checksCard(), nullptr);
    EXPECT_EQ(cards.checksCard()->headlineLabel()->text(), u"Checks need attention"_s);
    EXPECT_EQ(cards.checksCard()->countsLabel()->text(), u"1 passed · 1 failed"_s);
    EXPECT_EQ(cards.checksCard()->failedTitles(), QStringList{u"Lint check failed"_s});
    EXPECT_NE(cards.activityCard(), nullptr);
    EXPECT_EQ(cards.needsUserCard(), nullptr);
}

// A run on this computer names the coding agent the user chose there; the
// activity of a task run elsewhere still says Corvane.
TEST_F(TaskDetailCardsTest, TheActivityOfARunOnThisComputerKeepsTheNameOfItsCodingAgent)
{
    const ListedTask here{.id = u"t-8"_s, .title = u"Run here"_s, .status = u"working"_s};
    const ListedTask cloud{.id = u"t-9"_s, .title = u"Run in the cloud"_s, .status = u"working"_s};
    const QString started = u"Corvane started working on this computer with Claude Code."_s;
    serveTasks({here, cloud});
    // Apart from id and title the two details differ in executionOwner alone, so that field must
    // decide which name the timeline shows: kept for t-8, replaced by Corvane for t-9.
    for (const ListedTask &task : {here, cloud}) {
        QJsonObject detail = task.detailJSON();
        if (task.id == here.id)
            detail.insert(u"executionOwner"_s, u"local"_s);
        detail.insert(u"activity"_s, QJsonArray{QJsonObject{{u"id"_s, u"a-1"_s},
                                                            {u"type"_s, u"execution_started"_s},
                                                            {u"message"_s, started},
                                                            {u"createdAt"_s, u"2026-12-01T09:00:00Z"_s}}});
        serve("GET", "/api/v1/tasks/" + task.id.toUtf8(), jsonReply(200, detail));
    }
    start();
    TasksView &screen = showLoaded({}, QSize(1600, 900));
    struct Case {
        QString taskID;
        QString shown;
    };
    // The local task is shown a second time after the cloud one, so wording left over from the
    // previous selection would be caught in both directions.
    for (const Case &c : {Case{here.id, started},
                          Case{cloud.id, u"Corvane started working on this computer with Corvane."_s},
                          Case{here.id, started}}) {
        SCOPED_TRACE(c.taskID.toStdString());
        viewModel().selectTask(c.taskID);
        ASSERT_TRUE(eventually([&] {
            return screen.detailPane()->model().detail() && screen.detailPane()->model().detail()->id == c.taskID;
        }));
        TaskActivityCard *card = screen.detailPane()->cards()->activityCard();
        ASSERT_NE(card, nullptr);
        card->setExpanded(true);
        ASSERT_EQ(card->rows().size(), 1);
        EXPECT_EQ(card->rows().at(0)->messageLabel()->text(), c.shown);
    }
}

TEST_F(TaskDetailCardsTest, ShowsTheCardsEachTaskStateCalls)
{
    TaskDetailRepositoryDTO changed{.repository = {.id = u"r-1"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
                                    .primary = true,
                                    .changed = true,
                                    .finalization = TaskDetailRepositoryFinalizationDTO{.state = u"completed"_s}};
    // Differs from the first in the changed flag alone: a completed finalization is not enough by
    // itself to bring up the repository card.
    TaskDetailRepositoryDTO unchanged = changed;
    unchanged.changed = false;
    const TaskDetailPullRequestDTO pullRequest{.number = 9, .url = u"https://example.test/pr/9"_s, .state = u"open"_s};
    struct Case {
        std::string name;
        TaskStatus status;
        QList<TaskDetailCheckDTO> checks;
        std::optional<QList<TaskDetailRepositoryDTO>> repositories;
        bool pullRequest;
        QString cards;
    };
    // The pull request card gives way to the repositories: with a changed one
    // TaskRepositoryChangesCard takes its place, and with an unchanged one neither appears,
    // although both cases have pull request 9. Without a repository list, as in the done case, the
    // pull request gets its own card.
    const QList<Case> cases{
        {"needs you, nothing else", TaskStatus::needsYou, {}, {}, false, u"TaskProgressSection"_s},
        {"working with checks and a changed repository", TaskStatus::working, {check(TaskDetailCheckStatus::pending)},
         QList{changed}, true, u"TaskProgressSection | TaskChecksCard | TaskRepositoryChangesCard"_s},
        {"done with a pull request", TaskStatus::done, {}, {}, true, u"TaskPullRequestCard"_s},
        {"ready with no changed repository", TaskStatus::readyForReview, {check(TaskDetailCheckStatus::passed)},
         QList{unchanged}, true, u"TaskChecksCard"_s},
        {"stopped with nothing", TaskStatus::stopped, {}, {}, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = detailOf(c.status, c.checks);
        detail.repositories = c.repositories;
        if (c.pullRequest)
            detail.pullRequest = pullRequest;
        showPane(inputsFor(detail));
        EXPECT_EQ(cardLine(*pane->cards()), c.cards);
        // With no card at all the slot is hidden too, so it takes no room in the pane.
        EXPECT_EQ(pane->cardsSlot()->isVisibleTo(pane.get()), !c.cards.isEmpty());
    }
}

// A failed task says why in the pane, above its other cards: a run on this
// computer that failed has no checks to tell it, and its reason was only in
// the folded timeline. The service's summary of the failure comes first,
// else the failure event's sentence as the timeline shows it.
TEST_F(TaskDetailCardsTest, AFailedTaskShowsWhyItFailed)
{
    const QString refused = u"GitHub refused the push of corvane/nw-112 to northwind-labs/storefront-web."_s;
    const TaskActivityDTO started{.id = u"a-1"_s, .type = u"execution_started"_s,
                                  .message = u"Corvane started working on this computer with Codex."_s,
                                  .createdAt = u"2026-12-01T09:00:00Z"_s};
    const TaskActivityDTO failed{.id = u"a-2"_s, .type = u"execution_failed"_s, .message = refused,
                                 .createdAt = u"2026-12-01T09:05:00Z"_s};
    struct Case {
        const char *name;
        // A missing summary and an empty one are separate cases, and both must fall through to the
        // failure event.
        std::optional<QString> summary;
        QList<TaskActivityDTO> activity;
        QList<TaskDetailCheckDTO> checks;
        QString cards;
        QString line;
    };
    // Take the third case: the empty summary is passed over, a-1 is not a failure event, so the
    // line is a-2's message. In the last case a-1 is all there is, so there is no section and the
    // card line is empty.
    const Case cases[] = {
        {"a local run, its reason in the summary and the timeline", refused, {started, failed}, {},
         u"TaskFailureSection"_s, refused},
        {"only the timeline has it", std::nullopt, {started, failed}, {}, u"TaskFailureSection"_s, refused},
        {"an empty summary gives way to the timeline", QString(), {started, failed}, {}, u"TaskFailureSection"_s,
         refused},
        {"a cloud run whose checks failed", u"Two snapshot tests expect the old date format."_s, {},
         {check(TaskDetailCheckStatus::failed)}, u"TaskFailureSection | TaskChecksCard"_s,
         u"Two snapshot tests expect the old date format."_s},
        {"nothing says why", std::nullopt, {started}, {}, QString(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = detailOf(TaskStatus::failed, c.checks);
        detail.executionOwner = u"local"_s;
        detail.progress.summary = c.summary;
        detail.activity = c.activity;
        showPane(inputsFor(detail));
        EXPECT_EQ(cardLine(*pane->cards()), c.cards);
        const auto *section = pane->findChild<TaskFailureSection *>();
        EXPECT_EQ(section != nullptr, !c.line.isEmpty());
        if (section) {
            EXPECT_EQ(section->lineLabel()->text(), c.line);
            EXPECT_TRUE(section->isVisibleTo(pane.get()));
        }
    }
}

// The line comes from the summary when the detail has one, else from the phase made readable:
// running_checks becomes "Running Checks".
TEST_F(TaskDetailCardsTest, TheProgressSectionReadsTheSummaryOrThePhase)
{
    TaskDetailDTO detail = detailOf(TaskStatus::working);
    detail.phase = u"running_checks"_s;
    showPane(inputsFor(detail));
    ASSERT_NE(pane->cards()->progressSection(), nullptr);
    EXPECT_EQ(pane->cards()->progressSection()->lineLabel()->text(), u"Running Checks"_s);

    // A summary that is present but empty still wins over the phase, so the line goes blank. The
    // failure section treats an empty summary the other way and looks further.
    detail.progress.summary = QString();
    pane->setInputs(inputsFor(detail));
    ASSERT_NE(pane->cards()->progressSection(), nullptr);
    EXPECT_EQ(pane->cards()->progressSection()->lineLabel()->text(), QString());
}

// The fault: the service marks the check passed but flags it for this
// machine's validation, so merging stays blocked, yet the card read "All
// passed" and offered no way to run the validation.
// Checks that have all yet to run have nothing to count: the card leaves no
// empty line between its headline and "View details".
TEST_F(TaskDetailCardsTest, PendingChecksAloneShowNoCountsLine)
{
    showPane(inputsFor(detailOf(TaskStatus::working, {check(TaskDetailCheckStatus::pending),
                                                      check(TaskDetailCheckStatus::pending, u"npm run lint"_s)})));
    EXPECT_EQ(checksCard().headlineLabel()->text(), u"Checks are still running"_s);
    EXPECT_TRUE(checksCard().countsLabel()->text().isEmpty());
    EXPECT_FALSE(checksCard().countsLabel()->isVisibleTo(&checksCard()));

    // Pending checks are not counted, so one passed out of two reads "1 passed", and that one
    // result is enough to bring the label back.
    showPane(inputsFor(detailOf(TaskStatus::working, {check(TaskDetailCheckStatus::pending),
                                                      check(TaskDetailCheckStatus::passed, u"npm run lint"_s)})));
    EXPECT_EQ(checksCard().countsLabel()->text(), u"1 passed"_s);
    EXPECT_TRUE(checksCard().countsLabel()->isVisibleTo(&checksCard()));
}

// The flag outranks the status: a check can be passed at the service and still hold the card at
// "Mac validation required" until this task's validation passes.
TEST_F(TaskDetailCardsTest, AFlaggedPassedCheckOffersTheValidationUntilItPassesHere)
{
    showPane(inputsFor(
        detailOf(TaskStatus::readyForReview,
                 {check(TaskDetailCheckStatus::passed), check(TaskDetailCheckStatus::passed, u"native macOS build"_s, true)})));
    EXPECT_EQ(checksCard().headlineLabel()->text(), u"Mac validation required"_s);
    ASSERT_NE(checksCard().runButton(), nullptr);
    EXPECT_NE(qobject_cast<ProminentButton *>(checksCard().runButton()), nullptr);
    checksCard().runButton()->click();
    EXPECT_TRUE(eventually([&] { return validationRuns == 1; }));

    // Another task's validation is none of this card's business.
    validation.set(NativeValidationState{.phase = NativeValidationPhase::passed, .taskID = u"t-other"_s});
    EXPECT_EQ(checksCard().headlineLabel()->text(), u"Mac validation required"_s);

    // Read without waiting, here and above: the controller's signal calls the observers directly
    // in the same thread, so the card has changed by the time set() returns.
    validation.set(NativeValidationState{.phase = NativeValidationPhase::passed, .taskID = u"t-1"_s});
    EXPECT_EQ(checksCard().headlineLabel()->text(), u"All passed"_s);
    // The flagged check now counts as passed like the other, which makes 2, and with nothing left
    // to validate the button is gone.
    EXPECT_EQ(checksCard().countsLabel()->text(), u"2 passed"_s);
    EXPECT_EQ(checksCard().runButton(), nullptr);
}

// Walks one pane through the phases of a validation run. While another task is building, the area
// looks as it does when idle and still offers the run.
TEST_F(TaskDetailCardsTest, TheValidationAreaFollowsThePhaseOfThisTasksRun)
{
    struct Case {
        std::string name;
        NativeValidationState state;
        // The two flags tell a first offer from a second try: a ProminentButton before a run, a
        // plain button after a failed one. Both false means no button, as during a run.
        bool prominentButton;
        bool borderedButton;
        std::optional<QString> running;
        std::optional<QString> note;
    };
    const QString id = u"t-1"_s;
    // During a run the message is shown if there is one, so building reads "Compiling" and
    // preparing without a message reads the general sentence. After a failure the message becomes
    // the note, and an empty one leaves no note.
    const QList<Case> cases{
        {"idle", NativeValidationState::idle(), true, false, std::nullopt, std::nullopt},
        {"building with a message", {.phase = NativeValidationPhase::building, .taskID = id, .message = u"Compiling"_s},
         false, false, u"Compiling"_s, std::nullopt},
        {"preparing without a message", {.phase = NativeValidationPhase::preparing, .taskID = id}, false, false,
         u"Running validation on this Mac…"_s, std::nullopt},
        {"another task building", {.phase = NativeValidationPhase::building, .taskID = u"t-9"_s}, true, false,
         std::nullopt, std::nullopt},
        {"failed with an empty message", {.phase = NativeValidationPhase::failed, .taskID = id, .message = QString()},
         false, true, std::nullopt, std::nullopt},
        {"failed with a message", {.phase = NativeValidationPhase::failed, .taskID = id, .message = u"Build failed"_s},
         false, true, std::nullopt, u"Build failed"_s},
    };
    // Shown once before the loop, so the states reach the same pane as updates, and a button or
    // label left over from the previous case would fail the next one.
    showPane(inputsFor(detailOf(TaskStatus::readyForReview, {check(TaskDetailCheckStatus::requiresMacValidation)})));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        validation.set(c.state);
        const TaskChecksCard &card = checksCard();
        QPushButton *button = card.runButton();
        // A null button makes both conditions false; otherwise the cast sorts it into one kind or
        // the other, so the two flags can never both hold.
        EXPECT_EQ(button != nullptr && qobject_cast<ProminentButton *>(button) != nullptr, c.prominentButton);
        EXPECT_EQ(button != nullptr && qobject_cast<ProminentButton *>(button) == nullptr, c.borderedButton);
        // A missing label compares as nullopt, which is not the same as a label with empty text;
        // the note is read the same way.
        EXPECT_EQ(card.runningLabel() ? std::optional(card.runningLabel()->text()) : std::nullopt, c.running);
        EXPECT_EQ(card.noteLabel() ? std::optional(card.noteLabel()->text()) : std::nullopt, c.note);
    }
}

// A reason in the inputs keeps the button in place but disables it, and the same reason is shown
// as the note, so the user learns why.
TEST_F(TaskDetailCardsTest, WhereValidationCanNeverRunItsActionIsDisabledWithTheReason)
{
    TaskDetailPaneInputs inputs =
        inputsFor(detailOf(TaskStatus::readyForReview, {check(TaskDetailCheckStatus::requiresMacValidation)}));
    inputs.nativeValidationUnavailable = nativePreview::xcodeMissing;
    showPane(std::move(inputs));
    const TaskChecksCard &card = checksCard();
    ASSERT_NE(card.runButton(), nullptr);
    EXPECT_EQ(card.runButton()->text(), u"Run on this Mac"_s);
    EXPECT_FALSE(card.runButton()->isEnabled());
    ASSERT_NE(card.noteLabel(), nullptr);
    EXPECT_TRUE(card.noteLabel()->isVisibleTo(pane.get()));
    EXPECT_EQ(card.noteLabel()->text(), u"Native previews and validation need Xcode, which this computer does not have."_s);
    // A disabled button does not act on a mouse click, so the callback is not reached and the
    // count stays at 0.
    QTest::mouseClick(card.runButton(), Qt::LeftButton);
    EXPECT_EQ(validationRuns, 0);
}

// A row has up to three extra lines. The passed check without output has none, and the failed one
// without output shows just its command. Where there is output the exit code line comes with it,
// reading "unavailable" for the build check, whose code is unset.
TEST_F(TaskDetailCardsTest, ViewDetailsShowsCommandAndOutputOnlyWhereThereIsSomething)
{
    TaskDetailCheckDTO withOutput = check(TaskDetailCheckStatus::passed, u"npm run build"_s);
    withOutput.output = u"built in 2s"_s;
    TaskDetailCheckDTO failedLint = check(TaskDetailCheckStatus::failed, u"npm run lint"_s);
    failedLint.exitCode = 1;
    failedLint.output = u"src/a.ts: 2 problems"_s;
    showPane(inputsFor(detailOf(TaskStatus::readyForReview,
                                {check(TaskDetailCheckStatus::passed), withOutput,
                                 check(TaskDetailCheckStatus::failed, u"typecheck"_s), failedLint})));
    TaskChecksCard &card = checksCard();
    EXPECT_FALSE(card.detailsPanel()->isVisibleTo(&card));
    card.detailsToggle()->click();
    ASSERT_TRUE(card.detailsPanel()->isVisibleTo(&card));

    struct Row {
        QString title;
        QString status;
        QStringList lines; // command, exit code, output
    };
    const QList<Row> expected{
        {u"npm test"_s, u"Passed"_s, {}},
        {u"npm run build"_s, u"Passed"_s,
         {u"Command: npm run build"_s, u"Exit code: unavailable"_s, u"built in 2s"_s}},
        {u"Check failed"_s, u"Failed"_s, {u"Command: typecheck"_s}},
        {u"Lint check failed"_s, u"Failed"_s, {u"Command: npm run lint"_s, u"Exit code: 1"_s, u"src/a.ts: 2 problems"_s}},
    };
    // Rows are found by object name and come in the order they were added, which has to match the
    // order of the checks.
    const QList<QWidget *> rows = card.detailsPanel()->findChildren<QWidget *>(u"checkRow"_s);
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].title.toStdString());
        QWidget *row = rows[i];
        EXPECT_EQ(row->findChild<ElidedLabel *>(u"checkTitle"_s)->text(), expected[i].title);
        EXPECT_EQ(row->findChild<QLabel *>(u"checkStatus"_s)->text(), expected[i].status);
        QStringList lines;
        // A widget the row lacks is left out of the list, so the comparison catches both a missing
        // line and one too many.
        if (auto *command = row->findChild<QLabel *>(u"checkCommand"_s))
            lines.append(command->text());
        if (auto *exit = row->findChild<QLabel *>(u"checkExitCode"_s))
            lines.append(exit->text());
        if (auto *output = row->findChild<LazyPlainTextView *>(u"checkOutput"_s))
            lines.append(output->toPlainText());
        EXPECT_EQ(lines, expected[i].lines);
    }
}

// The request alone brings up the card, here on a task whose status is done. A cloud connection
// request gets fixed wording and a mark; the others show their own message and their type in
// readable words.
TEST_F(TaskDetailCardsTest, TheNeedsInputCardNamesTheRequestOrTheCloudConnection)
{
    struct Case {
        std::string name;
        TaskNeedsUserDTO needsUser;
        QString headline;
        QString sentence;
        std::optional<QString> typeLine;
        bool mark;
    };
    // A connection request is recognised by its type, whatever the capitals, or by the wording of
    // the message, as in the case with type "blocked". Otherwise merge_blocked becomes "Merge
    // Blocked", and an empty message leaves the sentence empty but keeps the card.
    const QList<Case> cases{
        {"the connection type", {u"codex_connection_required"_s, u"Sign in again"_s},
         u"Cloud execution needs attention"_s, u"This task needs a cloud execution retry."_s, std::nullopt, true},
        {"the type in capitals", {u"CODEX_CONNECTION_REQUIRED"_s, u"x"_s}, u"Cloud execution needs attention"_s,
         u"This task needs a cloud execution retry."_s, std::nullopt, true},
        {"the wording", {u"blocked"_s, u"Please Connect ChatGPT to go on"_s}, u"Cloud execution needs attention"_s,
         u"This task needs a cloud execution retry."_s, std::nullopt, true},
        {"two words", {u"merge_blocked"_s, u"Resolve the conflict."_s}, u"Needs input"_s, u"Resolve the conflict."_s,
         u"Merge Blocked"_s, false},
        {"one word", {u"finalization"_s, QString()}, u"Needs input"_s, QString(), u"Finalization"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = detailOf(TaskStatus::done);
        detail.needsUser = c.needsUser;
        showPane(inputsFor(detail));
        const TaskNeedsUserCard *card = pane->cards()->needsUserCard();
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(card->isVisibleTo(pane.get()));
        EXPECT_EQ(card->headlineLabel()->text(), c.headline);
        EXPECT_EQ(card->sentenceLabel()->text(), c.sentence);
        EXPECT_EQ(card->typeLabel() ? std::optional(card->typeLabel()->text()) : std::nullopt, c.typeLine);
        EXPECT_EQ(card->mark() != nullptr, c.mark);
    }
}

// The cards go by their own width: from wideWidth() up the activity stands beside the results,
// below it the activity takes the full width.
TEST_F(TaskDetailCardsTest, PutsTheActivityBesideTheResultCardsOnlyWhenBothFit)
{
    TaskDetailDTO detail = detailOf(TaskStatus::working, {check(TaskDetailCheckStatus::pending)});
    detail.activity = {TaskActivityDTO{.id = u"a-1"_s, .type = u"task.created"_s, .message = u"Task created"_s,
                                       .createdAt = u"2026-12-01T09:00:00Z"_s}};
    showPane(inputsFor(detail), QSize(1400, 800));
    TaskDetailCards &cards = *pane->cards();
    // The layout settles after show(), and the threshold concerns the width of the cards, not of
    // the pane, so the test waits for that width instead of relying on the 1400.
    ASSERT_TRUE(eventually([&] { return cards.width() >= cards.wideWidth(); }));
    EXPECT_TRUE(cards.isWide());
    ASSERT_NE(cards.activityCard(), nullptr);
    EXPECT_LT(cards.activityCard()->width(), cards.width() / 2);

    pane->resize(700, 800);
    ASSERT_TRUE(eventually([&] { return cards.width() < cards.wideWidth(); }));
    EXPECT_FALSE(cards.isWide());
    EXPECT_TRUE(eventually([&] { return cards.activityCard()->width() == cards.width(); }));
}


// A pane built before any task is shown (the Tasks screen just opened)
// puts the first task's activity under its results at full width when
// the two do not fit side by side.
TEST_F(TaskDetailCardsTest, TheFirstTaskOfANewPaneHasItsActivityUnderTheResultsWhenNarrow)
{
    // No detail yet: the pane is shown and sized first, and the task comes through setInputs()
    // below. A width taken before the cards existed must not decide their arrangement.
    showPane(TaskDetailPaneInputs{}, QSize(800, 800));
    TaskDetailDTO detail = detailOf(TaskStatus::working, {check(TaskDetailCheckStatus::pending)});
    detail.activity = {TaskActivityDTO{.id = u"a-1"_s, .type = u"task.created"_s, .message = u"Task created"_s,
                                       .createdAt = u"2026-12-01T09:00:00Z"_s}};
    pane->setInputs(inputsFor(detail));
    TaskDetailCards &cards = *pane->cards();
    ASSERT_NE(cards.activityCard(), nullptr);
    const QWidget *results = cards.findChild<QWidget *>(u"resultCards"_s);
    ASSERT_NE(results, nullptr);
    // A width of 0 would also be below the threshold, so it is ruled out to make sure the cards
    // have been laid out.
    ASSERT_TRUE(eventually([&] { return cards.width() > 0 && cards.width() < cards.wideWidth(); }));
    // Position and width are polled together, as either may still be changing; a top beyond the
    // other's bottom means the two do not overlap.
    EXPECT_TRUE(eventually([&] {
        const QRect activity = cards.activityCard()->geometry();
        return activity.top() > results->geometry().bottom() && activity.width() == cards.width();
    })) << "activity at " << cards.activityCard()->geometry().x() << "," << cards.activityCard()->geometry().y()
        << " " << cards.activityCard()->width() << " px wide in " << cards.width();
}

// A task waiting for review, blocked on a conflict, with checks that need
// this machine, two changed repositories and its activity.
constexpr char reviewTask[] = R"({
  "id": "task_nw_104", "taskNumber": 104, "identifier": "NW-104",
  "title": "Fix timezone drift in delivery estimates",
  "description": "Compute the daily cut-off in the warehouse's time zone.",
  "status": "ready_for_review",
  "executor": {"type": "corvane", "displayName": "Corvane"},
  "repository": {"id": "repo_nw_storefront", "name": "storefront-web", "fullName": "northwind-labs/storefront-web"},
  "progress": {"summary": "Delivery estimates use the warehouse's time zone."},
  "whatChanged": "The cut-off hour is computed in the warehouse's time zone.",
  "needsUser": {"type": "merge_blocked", "message": "The branch conflicts with main. Resolve the conflict, then merge."},
  "repositories": [
    {"taskRepositoryId": "tr_1", "primary": true, "changed": true,
     "repository": {"id": "repo_nw_storefront", "name": "storefront-web", "fullName": "northwind-labs/storefront-web"},
     "changedFiles": ["src/delivery/estimate.ts", "src/delivery/estimate.test.ts"],
     "finalization": {"state": "completed"},
     "pullRequest": {"number": 482, "url": "https://github.com/northwind-labs/storefront-web/pull/482", "state": "open"}},
    {"taskRepositoryId": "tr_2", "primary": false, "changed": true,
     "repository": {"id": "repo_nw_orders", "name": "orders-api", "fullName": "northwind-labs/orders-api"},
     "changedFiles": ["app/cutoff.py"], "finalization": {"state": "completed"}}
  ],
  "checks": [
    {"name": "npm test", "status": "passed", "exitCode": 0},
    {"name": "npm run lint", "status": "failed", "exitCode": 1, "output": "src/delivery/estimate.ts\n  12:7  error  'zone' is never reassigned  prefer-const\n\n1 problem"},
    {"name": "xcodebuild -scheme Storefront", "status": "passed", "requiresMacValidation": true},
    {"name": "pip install -r requirements.txt", "status": "could_not_run"}
  ],
  "activity": [
    {"id": "a1", "type": "task.created", "message": "Task created", "createdAt": "2025-05-31T13:00:00Z"},
    {"id": "a2", "type": "check.failed", "message": "Lint failed", "createdAt": "2025-06-01T09:12:00Z",
     "details": {"command": "npm run lint", "exitCode": 1, "rawOutput": "1 problem"}}
  ],
  "createdAt": "2025-05-31T13:00:00Z", "updatedAt": "2025-06-02T07:45:00Z"
})";

// The open state belongs to the task, not to the card widget: the same id with more activity keeps
// it, a different id drops it.
TEST_F(TaskDetailCardsTest, AnOpenTimelineStaysOpenWhenAPollBringsANewEvent)
{
    TaskDetailDTO detail = detailOf(TaskStatus::working, {check(TaskDetailCheckStatus::pending)});
    detail.activity = {TaskActivityDTO{.id = u"a-1"_s, .type = u"task.created"_s, .message = u"Task created"_s,
                                       .createdAt = u"2026-12-01T09:00:00Z"_s}};
    showPane(inputsFor(detail));
    ASSERT_NE(pane->cards()->activityCard(), nullptr);
    pane->cards()->activityCard()->setExpanded(true);

    detail.activity.append(TaskActivityDTO{.id = u"a-2"_s, .type = u"task.started"_s, .message = u"Work started"_s,
                                           .createdAt = u"2026-12-01T09:05:00Z"_s});
    pane->setInputs(inputsFor(detail));
    ASSERT_NE(pane->cards()->activityCard(), nullptr);
    EXPECT_TRUE(pane->cards()->activityCard()->isExpanded());

    // Another task starts with its timeline folded.
    detail.id = u"t-2"_s;
    pane->setInputs(inputsFor(detail));
    ASSERT_NE(pane->cards()->activityCard(), nullptr);
    EXPECT_FALSE(pane->cards()->activityCard()->isExpanded());
}

// Renders four pictures, 1500 and 820 wide in light and dark, and checks the arrangement, the
// layout faults and that something was painted. It builds its own panes instead of using
// showPane().
TEST_F(TaskDetailCardsTest, RendersThePaneWithItsCardsWideAndNarrowInBothSchemes)
{
    // The assignee picker's members, so the metadata row has no error to show.
    serve("GET", "/api/v1/workspaces/ws-1/members",
          jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, u"Acme"_s}}},
                                     {u"members"_s, QJsonArray{}},
                                     {u"invitations"_s, QJsonArray{}}}));
    start();
    const TaskDetailDTO detail = json::decode<TaskDetailDTO>(QByteArrayView(reviewTask));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        // The look is set before the widgets are built, so they take up the scheme's colours from
        // the start.
        testing::useLook(scheme);
        const QString suffix = testing::schemeName(scheme);
        const QColor window = CorvanePalette::color(ColorRole::window, scheme);
        for (const auto &[width, name] : {std::pair{1500, u"wide"_s}, std::pair{820, u"narrow"_s}}) {
            SCOPED_TRACE((name + u' ' + suffix).toStdString());
            // Declared before the pane that uses it, so it is destroyed after the pane at the end
            // of each round.
            ControllerActions shownActions(&model->taskDetailActions());
            shownActions.use(validation);
            TaskDetailView shown(screenContext(), testing::taskDetailServicesOf(*model, &shownActions));
            shown.setInputs(inputsFor(detail));
            // The narrow picture shows every check too.
            if (name == u"narrow"_s)
                shown.cards()->checksCard()->detailsToggle()->click();
            const QImage image = testing::renderWidget(shown, QSize(width, 1300));
            // The two widths lie on either side of the threshold: a pane of 1500 has its cards
            // side by side, one of 820 does not.
            EXPECT_EQ(shown.cards()->isWide(), name == u"wide"_s);
            EXPECT_FALSE(
                testing::saveScreenshot(image, u"task-detail/pane-cards-%1-%2.png"_s.arg(name, suffix)).isEmpty());
            EXPECT_EQ(testing::screenFaults(shown, image), QStringList());
            // A blank picture would have no faults either, so more than 2 % of the pixels must
            // differ from the window colour. At one pixel per unit, 820 by 1300 is 1,066,000
            // pixels, of which over 21,320 must differ.
            EXPECT_GT(testing::shareOfPixelsUnlike(image, window), 0.02);
        }
    }
}

} // namespace
} // namespace corvane
