/*
 * Pins down the words, symbols and tones that sum up a task's checks, and which result cards a
 * task gets and in what order. Small builders make the check and repository records, tables pair
 * them with the expected outcome, and a loop runs the rules on one row at a time. The service's
 * status and this machine's validation result go in together: the effective status comes out of
 * both, and the headline and the counts have to agree with it.
 */
#include "features/tasks/TaskChecksRules.h"
#include "records/TaskDetailDTO.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace corvane;
using namespace corvane::taskChecks;
using namespace Qt::Literals::StringLiterals;

namespace {

using Status = TaskDetailCheckStatus;

// No value for requiresMacValidation means the service said nothing, which is kept apart from an
// explicit false.
TaskDetailCheckDTO check(Status status, QString name = u"npm run check"_s,
                         std::optional<bool> requiresMacValidation = std::nullopt)
{
    return TaskDetailCheckDTO{.name = std::move(name), .status = status, .requiresMacValidation = requiresMacValidation};
}

// A check the service marks passed that still asks for this machine's
// validation: merging stays blocked until that validation passes.
TaskDetailCheckDTO flaggedPassed()
{
    return check(Status::passed, u"native macOS build"_s, true);
}

struct SummaryCase {
    std::string name;
    QList<TaskDetailCheckDTO> checks;
    bool validationPassed;
    QString title;
    QString symbol;
    Tone tone;
    // Stays empty when no check is passed, failed or skipped. A null and an empty QString compare
    // equal in Qt, so the rows do not tell the two apart.
    QString counts;
};

// The rows fix an order of precedence. A failure beats a Mac-only check, a Mac-only check beats a
// skipped one, and a check that is not verified beats a passed one. Pending, Mac-only and
// unverified checks add nothing to the counts: one passed and one Mac-only check read "1 passed".
// Once the validation has passed, the same two read "2 passed" under a green headline.
TEST(TaskChecksRulesTest, SumsTheChecksUpInAHeadlineAndACountsLine)
{
    const QList<SummaryCase> cases{
        {"all passed", {check(Status::passed), check(Status::passed)}, false, u"All passed"_s,
         u"checkmark.circle.fill"_s, Tone::green, u"2 passed"_s},
        {"one failure among passes", {check(Status::passed), check(Status::failed), check(Status::couldNotRun)}, false,
         u"Checks need attention"_s, u"xmark.circle.fill"_s, Tone::red, u"1 passed · 1 failed · 1 skipped"_s},
        {"a failure wins over a Mac-only check", {check(Status::requiresMacValidation), check(Status::failed)}, false,
         u"Checks need attention"_s, u"xmark.circle.fill"_s, Tone::red, u"1 failed"_s},
        {"a Mac-only check", {check(Status::passed), check(Status::requiresMacValidation)}, false,
         u"Mac validation required"_s, u"laptopcomputer"_s, Tone::orange, u"1 passed"_s},
        {"a Mac-only check with a skipped one", {check(Status::requiresMacValidation), check(Status::couldNotRun)},
         false, u"Mac validation required"_s, u"laptopcomputer"_s, Tone::orange, u"1 skipped"_s},
        {"only skipped", {check(Status::couldNotRun)}, false, u"Checks complete"_s, u"minus.circle"_s,
         Tone::secondary, u"1 skipped"_s},
        {"only not verified", {check(Status::notVerified)}, false, u"No additional verification"_s,
         u"questionmark.circle"_s, Tone::secondary, QString()},
        {"only pending", {check(Status::pending), check(Status::pending)}, false, u"Checks are still running"_s,
         u"clock.fill"_s, Tone::orange, QString()},
        {"passed and not verified", {check(Status::passed), check(Status::notVerified)}, false,
         u"No additional verification"_s, u"questionmark.circle"_s, Tone::secondary, u"1 passed"_s},
        {"nothing at all", {}, false, u"Checks complete"_s, u"clock.fill"_s, Tone::orange, QString()},
        // This machine's validation settles the Mac-only checks.
        {"Mac-only check after a passed validation", {check(Status::passed), check(Status::requiresMacValidation)},
         true, u"All passed"_s, u"checkmark.circle.fill"_s, Tone::green, u"2 passed"_s},
        {"flagged pending check after a passed validation", {check(Status::pending, u"xcodebuild"_s, true)}, true,
         u"All passed"_s, u"checkmark.circle.fill"_s, Tone::green, u"1 passed"_s},
        {"a passed validation leaves failures failed", {check(Status::failed, u"lint"_s, true), check(Status::failed)},
         true, u"Checks need attention"_s, u"xmark.circle.fill"_s, Tone::red, u"1 passed · 2 failed"_s},
        // The flagged check the service reports passed still needs the
        // validation, as the merge rule says, until it has passed here.
        {"flagged passed check without validation", {check(Status::passed), flaggedPassed()}, false,
         u"Mac validation required"_s, u"laptopcomputer"_s, Tone::orange, u"1 passed"_s},
        {"flagged passed check after a passed validation", {check(Status::passed), flaggedPassed()}, true,
         u"All passed"_s, u"checkmark.circle.fill"_s, Tone::green, u"2 passed"_s},
        {"a check flagged false is only its status", {check(Status::passed, u"build"_s, false)}, false,
         u"All passed"_s, u"checkmark.circle.fill"_s, Tone::green, u"1 passed"_s},
    };
    for (const SummaryCase &c : cases) {
        // Names the row in a failure message. EXPECT does not stop the loop, so one wrong row does
        // not hide the others.
        SCOPED_TRACE(c.name);
        const Headline shown = headline(c.checks, c.validationPassed);
        EXPECT_EQ(shown.title, c.title);
        EXPECT_EQ(shown.symbol, c.symbol);
        EXPECT_EQ(shown.tone, c.tone);
        EXPECT_EQ(countsLine(c.checks, c.validationPassed), c.counts);
    }
}

// Follows one flagged check through both values of the validation flag. With false,
// effectiveStatus replaces passed by requiresMacValidation, so needsMacValidation is true and
// allPassed false; with true, the status the service sent stands and both answers flip. The three
// functions must change together, or a task could be shown as passed while its merge is still
// blocked.
TEST(TaskChecksRulesTest, AFlaggedPassedCheckNeedsTheValidationUntilItPassesHere)
{
    const QList<TaskDetailCheckDTO> checks{flaggedPassed()};
    EXPECT_EQ(effectiveStatus(checks.front(), false), Status::requiresMacValidation);
    EXPECT_TRUE(needsMacValidation(checks, false));
    EXPECT_FALSE(allPassed(checks, false));
    EXPECT_EQ(statusLook(effectiveStatus(checks.front(), false)).word, u"Requires Mac validation"_s);

    EXPECT_EQ(effectiveStatus(checks.front(), true), Status::passed);
    EXPECT_FALSE(needsMacValidation(checks, true));
    EXPECT_TRUE(allPassed(checks, true));
}

TEST(TaskChecksRulesTest, NamesAFailureByTheFirstKindOfWordInTheCheckName)
{
    const QList<std::pair<QString, QString>> cases{
        {u"npm run lint"_s, u"Lint check failed"_s},
        {u"ESLint src"_s, u"Lint check failed"_s},
        {u"ktlintCheck"_s, u"Lint check failed"_s},
        {u"pytest -q"_s, u"Test check failed"_s},
        {u"xcodebuild test -scheme App"_s, u"Test check failed"_s},
        {u"XCTest suite"_s, u"Test check failed"_s},
        {u"cargo check"_s, u"Build check failed"_s},
        {u"Native macOS app"_s, u"Build check failed"_s},
        {u"./gradlew assemble"_s, u"Build check failed"_s},
        {u"typecheck"_s, u"Check failed"_s},
        {QString(), u"Check failed"_s},
    };
    for (const auto &[name, title] : cases) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(failureTitle(name), title);
    }
    // The kind replaces the check's name in the row just for a failure; the same "npm test" that
    // passed keeps its own name.
    EXPECT_EQ(rowTitle(check(Status::failed, u"npm test"_s)), u"Test check failed"_s);
    EXPECT_EQ(rowTitle(check(Status::passed, u"npm test"_s)), u"npm test"_s);
}

// The pending row uses "clock", while the headline for running checks uses "clock.fill", so the
// two must not be merged into one constant.
TEST(TaskChecksRulesTest, ShowsEachStatusWithItsSymbolColourAndWord)
{
    const QList<std::pair<Status, StatusLook>> cases{
        {Status::passed, {u"checkmark.circle.fill"_s, Tone::green, u"Passed"_s}},
        {Status::failed, {u"xmark.circle.fill"_s, Tone::red, u"Failed"_s}},
        {Status::requiresMacValidation, {u"laptopcomputer"_s, Tone::orange, u"Requires Mac validation"_s}},
        {Status::notVerified, {u"questionmark.circle"_s, Tone::secondary, u"Not verified"_s}},
        {Status::couldNotRun, {u"minus.circle"_s, Tone::secondary, u"Skipped"_s}},
        {Status::pending, {u"clock"_s, Tone::orange, u"Pending"_s}},
    };
    for (const auto &[status, look] : cases) {
        SCOPED_TRACE(static_cast<int>(status));
        EXPECT_EQ(statusLook(status), look);
    }
}

TEST(TaskChecksRulesTest, GivesDetailLinesOnlyForFailuresAndChecksWithOutput)
{
    struct Case {
        std::string name;
        TaskDetailCheckDTO check;
        // Kept apart from exit because the two can differ: a failed check with no output and no
        // exit code has detail lines but no exit line.
        bool lines;
        std::optional<QString> exit;
    };
    // Output alone is enough to give a passed check detail lines. As it comes with no exit code,
    // the exit line says "unavailable", where a check with neither output nor code has no exit
    // line at all.
    auto withOutput = check(Status::passed);
    withOutput.output = u"ok"_s;
    auto withExit = check(Status::failed);
    // A negative code must come out with its sign, so it cannot double as a marker for a missing
    // one.
    withExit.exitCode = -3;
    const QList<Case> cases{
        {"passed, nothing more", check(Status::passed), false, std::nullopt},
        {"passed with output", withOutput, true, u"Exit code: unavailable"_s},
        {"failed with a negative exit code", withExit, true, u"Exit code: -3"_s},
        {"failed with nothing more", check(Status::failed), true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasDetailLines(c.check), c.lines);
        EXPECT_EQ(exitLine(c.check), c.exit);
    }
}

TEST(TaskChecksRulesTest, TellsWhySomeChecksWereSkippedOrNotVerified)
{
    // The list starts with the unverified check, yet the skipped one supplies the sentence: a rule
    // that took the first match would fail here.
    EXPECT_EQ(skippedSentence({check(Status::notVerified), check(Status::couldNotRun)}),
              u"Project dependencies were not available."_s);
    EXPECT_EQ(skippedSentence({check(Status::notVerified)}), u"Some non-authoritative probes were not verified."_s);
    EXPECT_EQ(skippedSentence({check(Status::passed), check(Status::failed)}), std::nullopt);
}

// ---- the result cards

using Card = taskResultCards::Card;

// changed has three states: true, false, and absent when the service did not say. reviewable
// decides whether the entry has a finalization, which the card rules take as the mark of a
// repository that takes part in review.
TaskDetailRepositoryDTO repository(QString id, bool primary, std::optional<bool> changed, bool reviewable = true)
{
    TaskDetailRepositoryDTO entry{.repository = {.id = id, .name = id, .fullName = u"acme/"_s + id},
                                  .primary = primary,
                                  .changed = changed};
    if (reviewable)
        entry.finalization = TaskDetailRepositoryFinalizationDTO{.state = u"completed"_s};
    return entry;
}

struct CardsCase {
    std::string name;
    TaskStatus status;
    bool checks;
    std::optional<QList<TaskDetailRepositoryDTO>> repositories;
    bool pullRequest;
    bool revertSource;
    QList<Card> cards;
};

TEST(TaskResultCardsTest, ChoosesTheCardsForATaskInTheirOrder)
{
    const QList<TaskDetailRepositoryDTO> unchanged{repository(u"api"_s, true, false), repository(u"web"_s, false, {})};
    const QList<TaskDetailRepositoryDTO> oneChanged{repository(u"api"_s, true, false), repository(u"web"_s, false, true)};
    // Changed, but with no finalization, so it is left out of the decision and the pull request
    // card comes back.
    const QList<TaskDetailRepositoryDTO> notReviewable{repository(u"api"_s, true, true, false)};
    const QList<CardsCase> cases{
        {"todo, nothing else", TaskStatus::todo, false, {}, false, false, {Card::progress}},
        {"working with everything", TaskStatus::working, true, oneChanged, true, true,
         {Card::progress, Card::checks, Card::repositoryChanges, Card::revertSource}},
        {"needs you with checks", TaskStatus::needsYou, true, {}, false, false, {Card::progress, Card::checks}},
        {"ready with a pull request only", TaskStatus::readyForReview, true, {}, true, false,
         {Card::checks, Card::pullRequest}},
        {"no repository changed hides the pull request", TaskStatus::readyForReview, false, unchanged, true, false, {}},
        {"repositories that take no part in review", TaskStatus::done, false, notReviewable, true, false,
         {Card::pullRequest}},
        {"stopped revert", TaskStatus::stopped, false, {}, false, true, {Card::revertSource}},
        {"failed", TaskStatus::failed, false, {}, false, false, {}},
        {"archived with checks", TaskStatus::archived, true, {}, false, false, {Card::checks}},
    };
    for (const CardsCase &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail{.id = u"t1"_s, .title = u"Task"_s, .status = c.status};
        if (c.checks)
            detail.checks = {check(Status::passed)};
        detail.repositories = c.repositories;
        if (c.pullRequest)
            detail.pullRequest = TaskDetailPullRequestDTO{.number = 7, .url = u"https://example.test/7"_s, .state = u"open"_s};
        if (c.revertSource)
            detail.revertSource = TaskRevertSourceDTO{};
        // List equality compares position by position, so the right cards in the wrong order fail
        // as well.
        EXPECT_EQ(taskResultCards::cards(detail), c.cards);
    }
}

TEST(TaskResultCardsTest, ListsTheChangedRepositoriesPrimaryFirst)
{
    TaskDetailDTO detail{.id = u"t1"_s, .title = u"Task"_s, .status = TaskStatus::readyForReview};
    // The input order is web, docs, api. Docs drops out as unchanged and api moves to the front as
    // primary, giving api, web.
    detail.repositories = QList<TaskDetailRepositoryDTO>{repository(u"web"_s, false, true),
                                                         repository(u"docs"_s, false, false),
                                                         repository(u"api"_s, true, true)};
    QStringList ids;
    for (const TaskDetailRepositoryDTO &entry : taskResultCards::changedRepositories(detail))
        ids.append(entry.repository.id);
    // The extra parentheses keep the preprocessor from reading the comma inside the braces as the
    // start of another macro argument.
    EXPECT_EQ(ids, (QStringList{u"api"_s, u"web"_s}));
}

} // namespace
