/*
 * Pins the exact sentences that five error types show to users, together with the equality,
 * platform conversion and raw values that go with them. A description test fills a table with
 * errors made by their factory functions and hands it to expectDescriptions, which holds both
 * errorDescription and what to the same sentence. The other tests walk their own tables, with a
 * label or the input naming the row that failed. The build log constants are shared by the native
 * preview tests, once as a URL to put in and once as the path expected in the text.
 */
#include "local/execution/ClaudeCodeCredentialError.h"
#include "local/git/CodexWorktreeError.h"
#include "records/TaskChangesApplyError.h"
#include "records/NativePreviewError.h"
#include "local/webpreview/LocalWebPreviewError.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <optional>
#include <string>
#include <type_traits>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// The general message mapper shows these sentences because they are user-facing.
static_assert(std::is_base_of_v<UserFacingError, CodexWorktreeError>);
static_assert(std::is_base_of_v<UserFacingError, ClaudeCodeCredentialError>);
static_assert(std::is_base_of_v<UserFacingError, NativePreviewError>);
static_assert(std::is_base_of_v<UserFacingError, LocalWebPreviewError>);
static_assert(std::is_base_of_v<UserFacingError, TaskChangesApplyError>);

template <typename E>
struct DescriptionCase {
    const char *label;
    E error;
    QString expected;
};

// Checks that errorDescription and what give the same expected sentence, the second as UTF-8.
// Taking the array by reference lets the compiler deduce its length, so rows are added without a
// count. Expectations rather than assertions keep the loop going after a failed row.
template <typename E, size_t N>
void expectDescriptions(const DescriptionCase<E> (&cases)[N])
{
    for (const auto &row : cases) {
        EXPECT_EQ(row.error.errorDescription().toStdString(), row.expected.toStdString()) << row.label;
        EXPECT_STREQ(row.error.what(), row.expected.toUtf8().constData()) << row.label;
    }
}

// Turns a URL into text so that a failure prints readably. An absent URL becomes none, which keeps
// it distinct from a present but empty one, whose text is empty.
std::string show(const std::optional<QUrl> &url)
{
    return url ? url->toString().toStdString() : std::string("none");
}

const QUrl buildLog = QUrl::fromLocalFile(u"/home/ana/.local/share/Corvane/previews/task 7/build log.txt"_s);
const QString buildLogPath = u"/home/ana/.local/share/Corvane/previews/task 7/build log.txt"_s;

} // namespace

TEST(CodexWorktreeErrorTest, DescribesEveryCase)
{
    // The first argument of repositoryMismatch is the task's repository and the second the
    // selected folder's, yet the sentence names them the other way round: corvane/app and ana/fork
    // give ana/fork first. A swapped pair would still read well, so this row is what catches it.
    // Messages are joined as they are: git's text ends without a period, the launch message brings
    // its own.
    const DescriptionCase<CodexWorktreeError> cases[] = {
        {"repositoryMismatch", CodexWorktreeError::repositoryMismatch(u"corvane/app"_s, u"ana/fork"_s),
         u"The selected local folder is ana/fork, but this task belongs to corvane/app."_s},
        {"worktreeOccupied", CodexWorktreeError::worktreeOccupied(u"/home/ana/Corvane worktrees/codex/t1"_s),
         u"The Corvane Codex worktree is already in use at /home/ana/Corvane worktrees/codex/t1."_s},
        {"gitFailure", CodexWorktreeError::gitFailure(u"fatal: couldn't find remote ref feature/x"_s),
         u"The isolated Codex checkout could not be prepared: fatal: couldn't find remote ref feature/x"_s},
        {"codexLaunchFailed", CodexWorktreeError::codexLaunchFailed(u"Codex is not installed."_s),
         u"Codex could not be opened: Codex is not installed."_s},
        {"repositoryNotFound", CodexWorktreeError::repositoryNotFound(),
         u"The Corvane-managed checkout could not be prepared."_s},
        {"invalidBranch", CodexWorktreeError::invalidBranch(), u"The pull request returned an invalid branch name."_s},
        {"dirtyWorktree", CodexWorktreeError::dirtyWorktree(),
         u"The Codex workspace has uncommitted or untracked changes. Commit, stash, or discard them before opening "
         u"the latest task version."_s},
    };
    expectDescriptions(cases);
}

// The status given to the keychain case must not show in its sentence; the next test checks that
// status() still returns it.
TEST(ClaudeCodeCredentialErrorTest, DescribesEveryCaseWithoutTheKeychainStatus)
{
    const DescriptionCase<ClaudeCodeCredentialError> cases[] = {
        {"keychain", ClaudeCodeCredentialError::keychain(-25300),
         u"Claude Code credentials could not be accessed in Keychain."_s},
        {"missingKey", ClaudeCodeCredentialError::missingKey(), u"Connect Claude Code to continue."_s},
        {"notAuthenticated", ClaudeCodeCredentialError::notAuthenticated(),
         u"Connect Claude Code on this computer to continue."_s},
        {"invalidKey", ClaudeCodeCredentialError::invalidKey(), u"Enter a valid Anthropic API key."_s},
        {"executableUnavailable", ClaudeCodeCredentialError::executableUnavailable(),
         u"Claude Code is unavailable on this computer. Install the official Claude Code CLI and try again."_s},
    };
    expectDescriptions(cases);
}

// Keychain errors are equal only when their statuses are equal too. The row with status 0 guards
// against a comparison that looks at the number alone: a case without a status might hold 0 inside
// and would then pass for a keychain error.
TEST(ClaudeCodeCredentialErrorTest, EqualByCaseAndKeychainStatus)
{
    using E = ClaudeCodeCredentialError;
    const struct {
        const char *label;
        E a;
        E b;
        bool equal;
    } cases[] = {
        {"same status", E::keychain(-25300), E::keychain(-25300), true},
        {"other status", E::keychain(-25300), E::keychain(-25293), false},
        {"keychain 0 against a case without status", E::keychain(0), E::missingKey(), false},
        {"same case without payload", E::invalidKey(), E::invalidKey(), true},
        {"other case without payload", E::missingKey(), E::notAuthenticated(), false},
    };
    for (const auto &row : cases) {
        // Both directions, since a comparison that looks at only one side's case could pass in one
        // order and fail in the other.
        EXPECT_EQ(row.a == row.b, row.equal) << row.label;
        EXPECT_EQ(row.b == row.a, row.equal) << row.label;
    }
    EXPECT_EQ(E::keychain(-25300).status(), -25300);
}

TEST(NativePreviewErrorTest, DescribesEveryCaseWithTheLogsFileSystemPath)
{
    using E = NativePreviewError;
    // The message brings its own period, and the log's path ends the text without one. The names
    // of ambiguous targets are joined by a comma and a blank, and a single name stands without a
    // separator. A timeout gives one sentence with or without a log, so the log it carries has to
    // be read from buildLogURL.
    const DescriptionCase<E> cases[] = {
        {"unavailable", E::unavailable(u"Xcode is not installed on this Mac."_s),
         u"Xcode is not installed on this Mac."_s},
        {"checkoutFailed", E::checkoutFailed(u"The branch is gone."_s, buildLog),
         u"The Mac Preview PR checkout could not be prepared: The branch is gone. Build log: "_s + buildLogPath},
        {"buildFailed", E::buildFailed(u"Exit status 65."_s, buildLog),
         u"The Mac Xcode build could not be completed: Exit status 65. Build log: "_s + buildLogPath},
        {"launchFailed", E::launchFailed(u"No app was built."_s, buildLog),
         u"The Mac preview could not be launched: No app was built. Build log: "_s + buildLogPath},
        {"iOSPreviewCheckoutFailed", E::iOSPreviewCheckoutFailed(u"The branch is gone."_s, buildLog),
         u"The iOS Preview PR checkout could not be prepared: The branch is gone. Build log: "_s + buildLogPath},
        {"iOSPreviewBuildFailed", E::iOSPreviewBuildFailed(u"Exit status 65."_s, buildLog),
         u"The iOS Preview Xcode build could not be completed: Exit status 65. Build log: "_s + buildLogPath},
        {"iOSPreviewLaunchFailed", E::iOSPreviewLaunchFailed(u"No simulator is available."_s, buildLog),
         u"The iOS Preview could not be launched: No simulator is available. Build log: "_s + buildLogPath},
        {"ambiguousBuildTargets", E::ambiguousBuildTargets({u"Corvane"_s, u"Corvane Widgets"_s, u"CorvaneKit"_s}),
         u"Corvane found more than one possible Xcode target. Choose one of: Corvane, Corvane Widgets, CorvaneKit."_s},
        {"ambiguousBuildTargets, one name", E::ambiguousBuildTargets({u"Corvane"_s}),
         u"Corvane found more than one possible Xcode target. Choose one of: Corvane."_s},
        {"validationTimedOut with a log", E::validationTimedOut(buildLog),
         u"Mac validation timed out. The temporary validation checkout was cleaned up."_s},
        {"validationTimedOut without a log", E::validationTimedOut(),
         u"Mac validation timed out. The temporary validation checkout was cleaned up."_s},
        {"previewAlreadyRunning", E::previewAlreadyRunning(), u"A Mac preview build is already in progress."_s},
        {"previewNotRunning", E::previewNotRunning(), u"The Mac preview is not running."_s},
    };
    expectDescriptions(cases);
}

// The log depends on the error's case and not on its sentence: a timeout returns the log it was
// given though its description does not mention it, and nothing when it was made without one. The
// message m is a filler, as it plays no part here.
TEST(NativePreviewErrorTest, BuildLogURLIsTheCarriedLogOfTheCasesThatHaveOne)
{
    using E = NativePreviewError;
    const struct {
        const char *label;
        E error;
        std::optional<QUrl> expected;
    } cases[] = {
        {"checkoutFailed", E::checkoutFailed(u"m"_s, buildLog), buildLog},
        {"buildFailed", E::buildFailed(u"m"_s, buildLog), buildLog},
        {"launchFailed", E::launchFailed(u"m"_s, buildLog), buildLog},
        {"iOSPreviewCheckoutFailed", E::iOSPreviewCheckoutFailed(u"m"_s, buildLog), buildLog},
        {"iOSPreviewBuildFailed", E::iOSPreviewBuildFailed(u"m"_s, buildLog), buildLog},
        {"iOSPreviewLaunchFailed", E::iOSPreviewLaunchFailed(u"m"_s, buildLog), buildLog},
        {"validationTimedOut with a log", E::validationTimedOut(buildLog), buildLog},
        {"validationTimedOut without a log", E::validationTimedOut(), std::nullopt},
        {"unavailable", E::unavailable(u"m"_s), std::nullopt},
        {"ambiguousBuildTargets", E::ambiguousBuildTargets({u"A"_s, u"B"_s}), std::nullopt},
        {"previewAlreadyRunning", E::previewAlreadyRunning(), std::nullopt},
        {"previewNotRunning", E::previewNotRunning(), std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(show(row.error.buildLogURL()), show(row.expected)) << row.label;
}

// The conversion goes one way. For the simulator, checkoutFailed, buildFailed and launchFailed
// become their iOS forms with message and log kept, so buildFailed(m, log) turns into
// iOSPreviewBuildFailed(m, log). An iOS form asked for the Mac stays as it is, which means a
// second conversion cannot undo the first; the other cases in the table pass through unchanged.
TEST(NativePreviewErrorTest, ForPlatformTurnsTheMacStepsIntoTheirSimulatorFormsOnly)
{
    using E = NativePreviewError;
    using P = NativePreviewPlatform;
    const struct {
        const char *label;
        E error;
        P platform;
        E expected;
    } cases[] = {
        {"checkout, simulator", E::checkoutFailed(u"m"_s, buildLog), P::iOSSimulator,
         E::iOSPreviewCheckoutFailed(u"m"_s, buildLog)},
        {"build, simulator", E::buildFailed(u"m"_s, buildLog), P::iOSSimulator,
         E::iOSPreviewBuildFailed(u"m"_s, buildLog)},
        {"launch, simulator", E::launchFailed(u"m"_s, buildLog), P::iOSSimulator,
         E::iOSPreviewLaunchFailed(u"m"_s, buildLog)},
        {"checkout, Mac", E::checkoutFailed(u"m"_s, buildLog), P::macOS, E::checkoutFailed(u"m"_s, buildLog)},
        {"build, Mac", E::buildFailed(u"m"_s, buildLog), P::macOS, E::buildFailed(u"m"_s, buildLog)},
        {"launch, Mac", E::launchFailed(u"m"_s, buildLog), P::macOS, E::launchFailed(u"m"_s, buildLog)},
        {"iOS case, Mac", E::iOSPreviewBuildFailed(u"m"_s, buildLog), P::macOS,
         E::iOSPreviewBuildFailed(u"m"_s, buildLog)},
        {"iOS case, simulator", E::iOSPreviewLaunchFailed(u"m"_s, buildLog), P::iOSSimulator,
         E::iOSPreviewLaunchFailed(u"m"_s, buildLog)},
        {"unavailable, simulator", E::unavailable(u"m"_s), P::iOSSimulator, E::unavailable(u"m"_s)},
        {"timed out, simulator", E::validationTimedOut(buildLog), P::iOSSimulator, E::validationTimedOut(buildLog)},
        {"targets, simulator", E::ambiguousBuildTargets({u"A"_s}), P::iOSSimulator, E::ambiguousBuildTargets({u"A"_s})},
        {"already running, simulator", E::previewAlreadyRunning(), P::iOSSimulator, E::previewAlreadyRunning()},
        {"not running, simulator", E::previewNotRunning(), P::iOSSimulator, E::previewNotRunning()},
    };
    for (const auto &row : cases) {
        const E converted = row.error.forPlatform(row.platform);
        EXPECT_TRUE(converted == row.expected) << row.label << ": " << converted.errorDescription().toStdString();
    }
}

// A difference in a carried value makes two errors unequal, and so does the case: the Mac and iOS
// build failures with the same message and log differ. Targets are compared as a list, so A, B is
// not the same as B, A. The conversion test above relies on this comparison.
TEST(NativePreviewErrorTest, EqualByCaseAndPayload)
{
    using E = NativePreviewError;
    const QUrl otherLog = QUrl::fromLocalFile(u"/tmp/other.log"_s);
    const struct {
        const char *label;
        E a;
        E b;
        bool equal;
    } cases[] = {
        {"same case and payload", E::buildFailed(u"m"_s, buildLog), E::buildFailed(u"m"_s, buildLog), true},
        {"other message", E::buildFailed(u"m"_s, buildLog), E::buildFailed(u"n"_s, buildLog), false},
        {"other log", E::buildFailed(u"m"_s, buildLog), E::buildFailed(u"m"_s, otherLog), false},
        {"Mac and iOS form", E::buildFailed(u"m"_s, buildLog), E::iOSPreviewBuildFailed(u"m"_s, buildLog), false},
        {"timed out with and without log", E::validationTimedOut(buildLog), E::validationTimedOut(), false},
        {"timed out without log", E::validationTimedOut(), E::validationTimedOut(), true},
        {"other targets", E::ambiguousBuildTargets({u"A"_s, u"B"_s}), E::ambiguousBuildTargets({u"B"_s, u"A"_s}),
         false},
        {"unavailable and its message", E::unavailable(u"m"_s), E::unavailable(u"m"_s), true},
        {"no payload, other case", E::previewAlreadyRunning(), E::previewNotRunning(), false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(row.a == row.b, row.equal) << row.label;
}

TEST(NativePreviewPlatformTest, RawValuesMatchExactly)
{
    // Raw values are matched to the letter, with no folding of case and no trimming: macos is
    // accepted, macOS and a leading blank are not. An unknown or empty text gives no platform
    // rather than a default one.
    const struct {
        QString raw;
        std::optional<NativePreviewPlatform> expected;
    } cases[] = {
        {u"macos"_s, NativePreviewPlatform::macOS},
        {u"ios_simulator"_s, NativePreviewPlatform::iOSSimulator},
        {u"iOS_Simulator"_s, std::nullopt},
        {u"IOS_SIMULATOR"_s, std::nullopt},
        {u"ios"_s, std::nullopt},
        {u"macOS"_s, std::nullopt},
        {u" macos"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &row : cases)
        EXPECT_EQ(nativePreviewPlatformFromRawValue(row.raw), row.expected) << row.raw.toStdString();

    // Writing and reading must agree for both platforms. A platform added later has to be put into
    // this list by hand, since nothing here walks the enumeration.
    for (const auto platform : {NativePreviewPlatform::macOS, NativePreviewPlatform::iOSSimulator})
        EXPECT_EQ(nativePreviewPlatformFromRawValue(rawValue(platform)), platform);
    EXPECT_EQ(displayName(NativePreviewPlatform::macOS), u"Mac"_s);
    EXPECT_EQ(displayName(NativePreviewPlatform::iOSSimulator), u"iOS Simulator"_s);
}

TEST(LocalWebPreviewErrorTest, DescribesEveryCase)
{
    using E = LocalWebPreviewError;
    // unavailable and noRunnableProject show the given text as the whole sentence. wrongHead cuts
    // each head to twelve characters, so 0123456789abcdef0123 becomes 0123456789ab, while abc123
    // is shorter and stays whole. A null text leaves nothing between received and the period. The
    // exit status is printed as a signed number, so -9 keeps its sign.
    const DescriptionCase<E> cases[] = {
        {"unavailable", E::unavailable(u"Node.js is not installed on this computer."_s),
         u"Node.js is not installed on this computer."_s},
        {"checkoutFailed", E::checkoutFailed(u"The branch is gone."_s),
         u"The Web Preview checkout could not be prepared: The branch is gone."_s},
        {"wrongHead", E::wrongHead(u"0123456789abcdef0123"_s, u"fedcba9876543210fedc"_s),
         u"The local checkout did not match the requested pull request head. Expected 0123456789ab, received "
         u"fedcba987654."_s},
        {"wrongHead, short texts kept whole", E::wrongHead(u"abc123"_s, QString()),
         u"The local checkout did not match the requested pull request head. Expected abc123, received ."_s},
        {"noRunnableProject", E::noRunnableProject(u"No package.json was found."_s), u"No package.json was found."_s},
        {"commandFailed", E::commandFailed(u"npm run build"_s, 127),
         u"The Web Preview command npm run build exited with status 127."_s},
        {"commandFailed, negative status", E::commandFailed(u"pnpm dev"_s, -9),
         u"The Web Preview command pnpm dev exited with status -9."_s},
        {"commandTimedOut", E::commandTimedOut(u"npm ci"_s), u"The Web Preview setup command npm ci timed out."_s},
        {"serverDidNotBecomeReady", E::serverDidNotBecomeReady(),
         u"The Web Preview server did not become ready on this computer."_s},
        {"previewAlreadyRunning", E::previewAlreadyRunning(), u"A Web Preview is already running."_s},
        {"previewNotRunning", E::previewNotRunning(), u"The Web Preview is not running."_s},
    };
    expectDescriptions(cases);
}

// The limit counts what a reader sees as one character, not code units. Cutting at twelve units
// would keep only six accented letters, and in the emoji text it would end after one family and in
// the middle of a surrogate pair of the next.
TEST(LocalWebPreviewErrorTest, WrongHeadCutsAfterTwelveUserPerceivedCharacters)
{
    // "e" with a combining acute accent is one character in two code units;
    // the family emoji is one character in eight.
    const QString accented = u"e\u0301"_s.repeated(13);
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    // Twelve families are 96 code units and still fit the limit; the x is the thirteenth character
    // and must go.
    const QString emoji = family.repeated(12) + u"x"_s;

    const auto error = LocalWebPreviewError::wrongHead(accented, emoji);

    EXPECT_EQ(error.errorDescription().toStdString(),
              (u"The local checkout did not match the requested pull request head. Expected "_s
               + u"e\u0301"_s.repeated(12) + u", received "_s + family.repeated(12) + u"."_s)
                  .toStdString());
    // Only the sentence is shortened; the error keeps all thirteen letters, 26 code units, for
    // callers that need the full value.
    EXPECT_EQ(error.expected(), accented);
}

TEST(TaskChangesApplyErrorTest, DescribesEveryCaseAndComparesByCaseAndText)
{
    const DescriptionCase<TaskChangesApplyError> cases[] = {
        {"unavailable", TaskChangesApplyError::unavailable(u"Apply changes requires a finished task."_s),
         u"Apply changes requires a finished task."_s},
        {"sourceUnavailable", TaskChangesApplyError::sourceUnavailable(u"The task branch is gone."_s),
         u"The task branch is gone."_s},
        {"git", TaskChangesApplyError::git(u"fatal: bad revision"_s), u"fatal: bad revision"_s},
        // git's own words stay out of the conflict sentence.
        {"conflict", TaskChangesApplyError::conflict(u"CONFLICT (content): src/a.c"_s),
         u"Needs you: the completed change conflicts with your current branch. Your checkout was restored without "
         u"applying it."_s},
        {"trackedLocalChanges", TaskChangesApplyError::trackedLocalChanges(),
         u"Apply changes is blocked by tracked local changes. Commit, stash, or discard your own changes first."_s},
        {"conflictingUntrackedFiles", TaskChangesApplyError::conflictingUntrackedFiles(),
         u"Apply changes is blocked because untracked files conflict with paths changed by this Task. Move, rename, "
         u"or remove those files first."_s},
        {"detachedHead", TaskChangesApplyError::detachedHead(), u"Apply changes needs a checked-out local branch."_s},
    };
    expectDescriptions(cases);
    EXPECT_EQ(TaskChangesApplyError::git(u"a"_s), TaskChangesApplyError::git(u"a"_s));
    EXPECT_FALSE(TaskChangesApplyError::git(u"a"_s) == TaskChangesApplyError::git(u"b"_s));
    // Both errors would show the same sentence, a, so the case has to take part in the comparison;
    // comparing descriptions alone would make them equal.
    EXPECT_FALSE(TaskChangesApplyError::git(u"a"_s) == TaskChangesApplyError::unavailable(u"a"_s));
}
