/*
 * Checks the functions that turn a task's activity event into the text a user reads: its message,
 * its title, and whether its details are worth showing. The first two are tested through tables,
 * each row of which runs as its own test, and the rest through plain tests with local cases. Many
 * rows hold input that would satisfy two rules at once, so they pin the order in which the rules
 * are tried as well as their results.
 */
#include "features/tasks/TaskActivityText.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// Builds an event in which only the message varies. Its details stay unset, which the last test
// relies on as its "no details" case.
TaskActivityDTO event(const QString &message)
{
    return TaskActivityDTO{.id = u"event-1"_s, .type = u"status_changed"_s, .message = message,
                           .createdAt = u"2026-03-01T10:00:00Z"_s};
}

struct MessageCase {
    // Names the rule the row is there for; it is streamed into the assertion, so it appears only
    // when the row fails.
    const char *why;
    QString message;
    QString shown;
};

class DisplayMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DisplayMessage, RewritesTheMessageByTheFirstRuleThatHolds)
{
    const MessageCase &c = GetParam();
    EXPECT_EQ(taskActivity::displayMessage(event(c.message)), c.shown) << c.why;
}

// Copies of the library's constants, so the rows follow any change of wording. They may be globals
// because gtest evaluates the tables below when it registers the tests from main, after these have
// been initialised.
const QString usage = taskActivity::noUsageMessage.toString();
const QString authentication = taskActivity::authenticationMessage.toString();
const QString generic = taskActivity::genericFailureMessage.toString();

// Several rows fix an order by matching twice. The payload with both a low credit balance and
// "unauthorized" must give the usage message, and "build and tests failed" must count as a test
// failure. In the row for the longer name, replacing the shorter name inside it first would put
// the product's name in the sentence twice. The phrase without its full stop rule and the phrase
// with words after it show that near matches fall through to name replacement.
INSTANTIATE_TEST_SUITE_P(
    PayloadsToolWordsPhrasesAndNames, DisplayMessage,
    ::testing::Values(
        MessageCase{"empty stays empty", u""_s, u""_s},
        MessageCase{"trimmed", u"  \n Opened the branch \t"_s, u"Opened the branch"_s},
        // Raw payloads, tested on the trimmed text's first character.
        MessageCase{"payload key in any case", u"  {\"error\": \"Invalid API Key\"}"_s, authentication},
        MessageCase{"array payload", u"[{\"type\":\"authentication_error\"}]"_s, authentication},
        MessageCase{"x-api-key", u"{\"message\":\"invalid x-api-key\"}"_s, authentication},
        MessageCase{"usage before authentication", u"{\"e\":\"Credit balance is too low\",\"s\":\"unauthorized\"}"_s,
                    usage},
        MessageCase{"any other payload", u"{\"error\":\"overloaded\"}"_s, generic},
        MessageCase{"no brace: not a payload", u"Invalid API Key"_s, u"Invalid API Key"_s},
        // Failures by tool word, lint before test before build.
        MessageCase{"lint", u"Lint failed in eslint"_s, u"Lint check failed"_s},
        MessageCase{"test words before build words", u"build and tests failed"_s, u"Test check failed"_s},
        MessageCase{"build", u"cargo FAILED"_s, u"Build check failed"_s},
        MessageCase{"macos is a build word", u"macOS run failed"_s, u"Build check failed"_s},
        MessageCase{"no tool word: unchanged", u"failed to fetch"_s, u"failed to fetch"_s},
        MessageCase{"a tool word without failed", u"Running pytest"_s, u"Running pytest"_s},
        // Progress phrases, exact after trimming and lower-casing.
        MessageCase{"phrase", u"Case understood"_s, u"Task started"_s},
        MessageCase{"phrase in capitals", u"CASE UNDERSTOOD"_s, u"Task started"_s},
        MessageCase{"the one prefix row", u"Prepared isolated worktree in /tmp/x"_s, u"Corvane is making the change"_s},
        MessageCase{"phrase before names", u"Codex is investigating and implementing the change on this Mac."_s,
                    u"Corvane is making the change"_s},
        MessageCase{"full stop matters", u"regression coverage checked."_s,
                    u"No additional regression test was needed."_s},
        MessageCase{"not exact: names only", u"Case understood, Codex starts"_s, u"Case understood, Corvane starts"_s},
        // Names, case-sensitive, longer first.
        MessageCase{"longer name first", u"OpenAI Codex opened the pull request"_s,
                    u"Corvane opened the pull request"_s},
        MessageCase{"lower case is left alone", u"codex opened it"_s, u"codex opened it"_s},
        MessageCase{"every occurrence", u"Claude Code and Gemini and Anthropic"_s, u"Corvane and Corvane and Corvane"_s},
        MessageCase{"the product's other spellings", u"CorVane and Cor Vane agree"_s, u"Corvane and Corvane agree"_s}));

// A run on this computer names the coding agent the user chose there: those
// names stay, while the service's own providers are still Corvane's.
class DisplayMessageOfARunHere : public ::testing::TestWithParam<MessageCase> {};

TEST_P(DisplayMessageOfARunHere, KeepsTheNamesOfTheCodingAgentsThatRanHere)
{
    const MessageCase &c = GetParam();
    // Passes the place explicitly; the suite above leaves the argument out and gets the default,
    // under which agent names are replaced too.
    EXPECT_EQ(taskActivity::displayMessage(event(c.message), taskActivity::RunPlace::thisComputer), c.shown) << c.why;
}

// Only the replacement of agent names is switched off. The phrase row and the payload row give the
// same result as for other runs, because those rules come before names are looked at. The row with
// the longer name also guards against replacing just the provider's part of it, which would leave
// half of an agent's name behind.
INSTANTIATE_TEST_SUITE_P(
    AgentNamesStay, DisplayMessageOfARunHere,
    ::testing::Values(
        MessageCase{"the start names Codex", u"Corvane started working on this computer with Codex."_s,
                    u"Corvane started working on this computer with Codex."_s},
        MessageCase{"the start names Claude Code", u"Corvane started working on this computer with Claude Code."_s,
                    u"Corvane started working on this computer with Claude Code."_s},
        MessageCase{"a Claude Code failure", u"Claude Code finished without writing its result file."_s,
                    u"Claude Code finished without writing its result file."_s},
        MessageCase{"the longer name stays whole", u"OpenAI Codex opened the branch"_s,
                    u"OpenAI Codex opened the branch"_s},
        MessageCase{"providers around an agent", u"Codex asked OpenAI, then Gemini and Anthropic"_s,
                    u"Codex asked Corvane, then Corvane and Corvane"_s},
        MessageCase{"the product's other spellings", u"CorVane ran Codex"_s, u"Corvane ran Codex"_s},
        MessageCase{"phrases first", u"Codex is investigating and implementing the change on this Mac."_s,
                    u"Corvane is making the change"_s},
        MessageCase{"payloads first", u"{\"error\":\"overloaded\"}"_s, generic}));

// Has no reason field: the kind itself is printed when a row fails.
struct TitleCase {
    QString kind;
    QString title;
};

class EventTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(EventTitle, NormalisesTheKindThenUsesTheTableOrCapitalisedWords)
{
    EXPECT_EQ(taskActivity::eventTitle(GetParam().kind), GetParam().title) << GetParam().kind.toStdString();
}

// Lookup ignores case and surrounding space and treats hyphens, spaces and underscores alike, so
// "Pull-Request-Created" and "  pull request created \n" find the same entry. A kind without an
// entry is split at underscores only, and each word gets a capital and lower-case rest:
// "deploy_finished_ok" becomes "Deploy Finished Ok", but "DEPLOY-finished" is one word and becomes
// "Deploy-finished".
INSTANTIATE_TEST_SUITE_P(
    Kinds, EventTitle,
    ::testing::Values(TitleCase{u"created"_s, u"Created"_s}, TitleCase{u"reassigned"_s, u"Assignment"_s},
                      TitleCase{u"Pull-Request-Created"_s, u"Pull request"_s},
                      TitleCase{u"  pull request created \n"_s, u"Pull request"_s},
                      TitleCase{u"EXECUTION_STARTED"_s, u"Work started"_s},
                      TitleCase{u"task-created"_s, u"Task started"_s},
                      TitleCase{u"regression_test_added"_s, u"Regression Test Added"_s},
                      TitleCase{u"no additional regression test needed"_s,
                                u"No additional regression test was needed"_s},
                      TitleCase{u"ready_for_approval"_s, u"Ready for review"_s},
                      TitleCase{u"verification-running"_s, u"Verifying"_s},
                      // The fallback takes the kind as received.
                      TitleCase{u"deploy_finished_ok"_s, u"Deploy Finished Ok"_s},
                      TitleCase{u"DEPLOY-finished"_s, u"Deploy-finished"_s},
                      TitleCase{u""_s, u""_s}));

// Two conditions must hold together: the event's message says that no regression test was needed,
// and the detail says so as well. The message used here is one that displayMessage rewrites to
// that sentence.
TEST(TaskActivityText, ADetailIsRedundantOnlyWhenBothSayNoRegressionTestWasNeeded)
{
    const TaskActivityDTO checked = event(u"regression coverage checked."_s);
    const TaskActivityDTO plain = event(u"Opened the branch"_s);
    struct Case {
        QString detail;
        // A reference, so the events above must be declared before the table and outlive it.
        const TaskActivityDTO &event;
        bool redundant;
    };
    // Both "dedicated" and "additional" count, and the second row shows that case, outer spaces
    // and any outer dots are ignored. "Was written" is a different statement and stays visible, as
    // does a matching detail beside an unrelated message.
    const Case cases[] = {
        {u"No dedicated regression test was needed."_s, checked, true},
        {u"  ..no additional regression test was needed...  "_s, checked, true},
        {u"No regression test was written."_s, checked, false},
        {u"No dedicated regression test was needed."_s, plain, false},
        {u""_s, checked, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(taskActivity::isRedundantDetail(c.detail, c.event), c.redundant) << c.detail.toStdString();
}

// One line with content is enough to show the details, and a redundant detail doesn't count as
// one.
TEST(TaskActivityText, DetailsAreWorthShowingWithAnyLineButARedundantDetail)
{
    // Takes the details by value, so each check can name just the fields it sets and leave the
    // others unset.
    auto with = [](const QString &message, TaskActivityDiagnosticsDTO details) {
        TaskActivityDTO result = event(message);
        result.details = details;
        return result;
    };
    const QString checked = u"regression coverage checked."_s;
    EXPECT_FALSE(taskActivity::hasDetailsToShow(event(checked)));
    EXPECT_FALSE(taskActivity::hasDetailsToShow(with(checked, {})));
    EXPECT_FALSE(taskActivity::hasDetailsToShow(with(checked, {.detail = u"No dedicated regression test was needed."_s})));
    // Empty strings count as absent, yet the checks below show that a single space or line break
    // counts as content: command and output are not trimmed first.
    EXPECT_FALSE(taskActivity::hasDetailsToShow(with(checked, {.command = u""_s, .rawOutput = u""_s})));
    EXPECT_TRUE(taskActivity::hasDetailsToShow(with(checked, {.detail = u"Skipped the slow suite."_s})));
    EXPECT_TRUE(taskActivity::hasDetailsToShow(with(checked, {.command = u" "_s})));
    EXPECT_TRUE(taskActivity::hasDetailsToShow(with(checked, {.rawOutput = u"\n"_s})));
    // An exit code of 0 is worth showing, so the test must be whether the code is set, not whether
    // it is non-zero.
    EXPECT_TRUE(taskActivity::hasDetailsToShow(with(checked, {.exitCode = 0})));
}

} // namespace
} // namespace corvane
