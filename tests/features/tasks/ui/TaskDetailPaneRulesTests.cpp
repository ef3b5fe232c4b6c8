/*
 * Runs the task pane's rule functions on hand-built task details and pane states, and compares
 * what they return: status choices, menu entries, action controls, preview links and texts. Small
 * builders make the inputs with fixed values, and two formatters flatten menus and control rows
 * into strings, so that an expected result can be written as a list of titles. Most tests are
 * tables: a loop feeds each row to the rules under a trace with the row's name, so a failure tells
 * which row broke. The tests share no mutable state and need no order. The builders do depend on
 * each other's defaults, above all on the task id "t-1", which ties a native preview to the task
 * under test.
 */
#include "features/tasks/ui/TaskDetailPaneRules.h"

#include "support/TaskFixtures.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using namespace taskDetailRules;

// ---- small fixtures

TaskDetailDTO task(TaskStatus status, ExecutorType executor = ExecutorType::human)
{
    // Pull request, repositories and preview are left as the type defaults them, so a test adds
    // just the parts its rule should react to. The id has to match the default in controller(), or
    // the preview rows would describe another task.
    TaskDetailDTO detail;
    detail.id = u"t-1"_s;
    detail.title = u"Speed up search"_s;
    detail.status = status;
    detail.executor.type = executor;
    return detail;
}

// With the default review id the task counts as reviewable. Passing std::nullopt gives a pull
// request that exists but has no review to open, which the action area treats as nothing to do.
TaskDetailPullRequestDTO pullRequest(std::optional<QString> reviewId = u"rev-12"_s)
{
    return TaskDetailPullRequestDTO{.reviewId = std::move(reviewId),
                                    .number = 12,
                                    .url = u"https://github.com/acme/app/pull/12"_s,
                                    .state = u"open"_s};
}

// A pushed task branch without a pull request; with changed files its
// review can be built here, without them it cannot.
TaskDetailRepositoryDTO branchOnlyEntry(bool withChangedFiles = true, bool primary = true)
{
    // The testing:: qualifier is needed, because this function has the same name and an
    // unqualified call would find it instead of the shared fixture.
    TaskDetailRepositoryDTO entry = testing::branchOnlyEntry(
        {.repository = RepositorySummaryDTO{.id = u"repo-app"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
         .headSha = u"abc123"_s,
         .headBranch = u"corvane/t-1"_s});
    entry.taskRepositoryId = u"tr-1"_s;
    entry.primary = primary;
    // Without the flag the field keeps whatever the shared fixture gave it; it is not overwritten
    // with an empty list.
    if (withChangedFiles)
        entry.changedFiles = QList<QString>{u"Sources/App.swift"_s};
    return entry;
}

// The counterpart with a pull request. Its repository and number differ from those of
// pullRequest(), 7 against 12, so the two can't be confused. The review id has no default, so a
// caller has to say whether there is one.
TaskDetailRepositoryDTO pullRequestEntry(std::optional<QString> reviewId)
{
    TaskDetailRepositoryDTO entry;
    entry.taskRepositoryId = u"tr-2"_s;
    entry.repository = RepositorySummaryDTO{.id = u"repo-web"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    entry.primary = true;
    entry.pullRequest = TaskDetailRepositoryPullRequestDTO{.reviewId = std::move(reviewId),
                                                           .number = 7,
                                                           .url = u"https://github.com/acme/web/pull/7"_s,
                                                           .state = u"open"_s};
    return entry;
}

// The status is plain text, and the tests vary its case on purpose. The default address is
// repeated in the tests that check links, so a change here has to be made there too.
TaskPreviewDTO webPreview(QString status, std::optional<QString> url = u"https://preview.example.com/t-1"_s)
{
    return TaskPreviewDTO{.provider = u"corvane"_s, .url = std::move(url), .status = std::move(status)};
}

// The platform decides the wording of the controls: "Launch Mac Preview" for the default, iOS
// titles for the simulator.
NativePreviewCapability ready(NativePreviewPlatform platform = NativePreviewPlatform::macOS)
{
    return NativePreviewCapability{.availability = NativePreviewAvailability::ready(), .platform = platform};
}

// The fixed default reason lets a table build the given and the expected capability with two
// separate calls and still compare them as equal.
NativePreviewCapability unavailable(NativePreviewPlatform platform = NativePreviewPlatform::macOS,
                                    QString reason = u"No app here."_s)
{
    return NativePreviewCapability{.availability = NativePreviewAvailability::unavailable(std::move(reason)),
                                   .platform = platform};
}

// The default id is the one task() uses, so the state belongs to the task under test. Passing
// another id, such as "t-9", makes it the state of someone else's preview.
NativePreviewState controller(NativePreviewPhase phase, QString taskID = u"t-1"_s)
{
    NativePreviewState state;
    state.phase = phase;
    state.taskID = std::move(taskID);
    return state;
}

// The menu as one line per entry, "—" for a divider and "(off)" for a
// disabled entry, so a table row reads like the menu.
QStringList menuLines(const QList<MenuEntry> &entries)
{
    QStringList lines;
    for (const MenuEntry &entry : entries) {
        // Handled before the title is read, so a divider's line doesn't depend on its title or
        // flags.
        if (entry.command == MenuCommand::divider) {
            lines.append(u"—"_s);
            continue;
        }
        // "!" marks a destructive entry. It comes after "(off)", so a disabled unlink entry would
        // read "Unlink PR (off) !"; expected strings have to keep that order.
        lines.append(entry.title + (entry.enabled ? QString() : u" (off)"_s) +
                     (entry.destructive ? u" !"_s : QString()));
    }
    return lines;
}

// The row as titles, "(off)" for disabled controls and "spinner" for the
// busy indicator.
QStringList controlLines(const ActionArea &area)
{
    QStringList lines;
    for (const Control &control : area.controls) {
        // The spinner gets a fixed word, so expected rows don't depend on whatever title it
        // carries.
        const QString title = control.kind == ControlKind::spinner ? u"spinner"_s : control.title;
        // This applies to the spinner as well: a disabled one would read "spinner (off)" and fail
        // the rows that expect plain "spinner". The control's style is left out here and has a
        // test of its own.
        lines.append(title + (control.enabled ? QString() : u" (off)"_s));
    }
    return lines;
}

// ---- header

TEST(TaskDetailPaneRulesTest, StatusChoicesAndEditingFollowTheExecutorAndTheStatus)
{
    struct Case {
        const char *name;
        // Optional because the rules also have to answer while there is no detail; they then offer
        // no options and allow neither change nor edit.
        std::optional<TaskDetailDTO> detail;
        QList<TaskStatus> options;
        bool canChange;
        bool canEdit;
    };
    // Changing the status and editing are separate rights. A person's task that is ready for
    // review offers no status but can still be edited, while an agent's task allows neither. Where
    // options exist, the current status is left out: a working task offers to do and done.
    const QList<Case> cases = {
        {"no detail", std::nullopt, {}, false, false},
        {"person, to do", task(TaskStatus::todo), {TaskStatus::working, TaskStatus::done}, true, true},
        {"person, working", task(TaskStatus::working), {TaskStatus::todo, TaskStatus::done}, true, true},
        {"person, ready for review", task(TaskStatus::readyForReview), {}, false, true},
        {"person, done", task(TaskStatus::done), {}, false, true},
        {"nobody, to do", task(TaskStatus::todo, ExecutorType::unassigned),
         {TaskStatus::working, TaskStatus::done}, true, true},
        {"agent, to do", task(TaskStatus::todo, ExecutorType::corvane), {}, false, false},
        {"agent, working", task(TaskStatus::working, ExecutorType::corvane), {}, false, false},
    };
    // The three rules get the same detail in each row, so an empty option list and a refused
    // change are checked together.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(statusOptions(c.detail), c.options);
        EXPECT_EQ(canChangeStatus(c.detail), c.canChange);
        EXPECT_EQ(canEditTask(c.detail), c.canEdit);
    }
    EXPECT_EQ(statusTitle(TaskStatus::todo), u"To do"_s);
    EXPECT_EQ(statusTitle(TaskStatus::readyForReview), u"Ready for review"_s);
}

// ---- actions menu

TEST(TaskDetailPaneRulesTest, TheActionsMenuOffersWhatTheTaskAllows)
{
    TaskDetailDTO withBranchOption = task(TaskStatus::todo);
    // This entry has changed files, so it counts as something linked: the menu offers "Change PR"
    // and "Unlink PR" although the task has no pull request.
    withBranchOption.repositories = QList<TaskDetailRepositoryDTO>{branchOnlyEntry()};
    // Reviewable, but no review can be built: the detail's own pull
    // request does not count then.
    TaskDetailDTO reviewableWithoutOption = task(TaskStatus::todo);
    reviewableWithoutOption.repositories = QList<TaskDetailRepositoryDTO>{branchOnlyEntry(false)};
    // Set so that the row proves the repository entry takes precedence. The menu still says "Link
    // GitHub PR", while the same pull request without any repositories gives "Change PR" in the
    // next fixture.
    reviewableWithoutOption.pullRequest = pullRequest();
    TaskDetailDTO personWithPullRequest = task(TaskStatus::readyForReview);
    personWithPullRequest.pullRequest = pullRequest();

    struct Case {
        const char *name;
        TaskDetailDTO detail;
        QStringList menu;
    };
    // Dividers stay even with nothing before or after them: a person's new task starts with one,
    // and a menu without "Delete task" can end with one. In these rows deletion is missing for the
    // working task and for the two that carry their own pull request. "Revert change" appears for
    // the agent's done task but not for the done task without an executor.
    const QList<Case> cases = {
        {"person, nothing linked", task(TaskStatus::todo),
         {u"—"_s, u"Link GitHub PR"_s, u"—"_s, u"Delete task !"_s}},
        {"person, branch-only option", withBranchOption,
         {u"—"_s, u"Change PR"_s, u"Unlink PR !"_s, u"—"_s, u"Delete task !"_s}},
        {"person, reviewable without an option",
         reviewableWithoutOption,
         {u"Archive task"_s, u"—"_s, u"Link GitHub PR"_s, u"—"_s}},
        {"person, the detail's pull request",
         personWithPullRequest,
         {u"Archive task"_s, u"—"_s, u"Change PR"_s, u"Unlink PR !"_s, u"—"_s}},
        {"agent, working", task(TaskStatus::working, ExecutorType::corvane), {u"Stop work"_s, u"—"_s}},
        {"agent, done",
         task(TaskStatus::done, ExecutorType::corvane),
         {u"Archive task"_s, u"Revert change"_s, u"—"_s, u"Delete task !"_s}},
        {"agent, ready for review",
         task(TaskStatus::readyForReview, ExecutorType::corvane),
         {u"—"_s, u"Delete task !"_s}},
        {"nobody, stopped",
         task(TaskStatus::stopped, ExecutorType::unassigned),
         {u"Resume work"_s, u"—"_s, u"Delete task !"_s}},
        {"nobody, done",
         task(TaskStatus::done, ExecutorType::unassigned),
         {u"Archive task"_s, u"—"_s, u"Delete task !"_s}},
        {"agent, archived",
         task(TaskStatus::archived, ExecutorType::corvane),
         {u"Restore task"_s, u"—"_s, u"Delete task !"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The default pane state is idle, so no entry is expected to be off. Joining the lines
        // makes a failure print both menus in full, one line each.
        EXPECT_EQ(menuLines(actionsMenuEntries(c.detail, PaneState{})).join(u" | "_s), c.menu.join(u" | "_s));
    }
}

TEST(TaskDetailPaneRulesTest, UnlinkIsOffWhileThePaneIsBusyOrAPickerRequestRuns)
{
    TaskDetailDTO detail = task(TaskStatus::readyForReview);
    detail.pullRequest = pullRequest();
    struct Case {
        const char *name;
        PaneState state;
        bool enabled;
    };
    // The detail stays the same and each busy row sets a single field, so each cause has to be
    // enough by itself. The action "retry-task" has nothing to do with unlinking and still
    // switches it off.
    const QList<Case> cases = {
        {"idle", PaneState{}, true},
        {"owner mutating", PaneState{.isMutating = true}, false},
        {"action running", PaneState{.activeAction = u"retry-task"_s}, false},
        {"picker request", PaneState{.pullRequestPickerLoading = true}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<MenuEntry> entries = actionsMenuEntries(detail, c.state);
        // Looked up by command, so a new title or position doesn't break this test.
        const auto unlink = std::find_if(entries.cbegin(), entries.cend(), [](const MenuEntry &entry) {
            return entry.command == MenuCommand::unlinkPullRequest;
        });
        // An assertion that ends the test is needed here, because the next lines would otherwise
        // dereference the end iterator.
        ASSERT_NE(unlink, entries.cend());
        EXPECT_EQ(unlink->enabled, c.enabled);
        EXPECT_EQ(unlink->symbol, u"link.badge.minus"_s);
    }
}

// ---- action area

TEST(TaskDetailPaneRulesTest, TheActionAreaOffersTheNextStepsWithTheirTitles)
{
    TaskDetailDTO reviewable = task(TaskStatus::readyForReview, ExecutorType::corvane);
    // Has to be set before the copies below are made, since they take the pull request over from
    // this detail.
    reviewable.pullRequest = pullRequest();
    TaskDetailDTO archived = reviewable;
    archived.status = TaskStatus::archived;
    // The archived task has both a pull request with a review id and a branch whose review can be
    // built, so its status is the one thing that can explain the empty area.
    archived.repositories = QList<TaskDetailRepositoryDTO>{branchOnlyEntry()};
    TaskDetailDTO branchOnly = task(TaskStatus::readyForReview, ExecutorType::corvane);
    branchOnly.repositories = QList<TaskDetailRepositoryDTO>{branchOnlyEntry()};
    TaskDetailDTO noReviewID = task(TaskStatus::readyForReview, ExecutorType::corvane);
    noReviewID.pullRequest = pullRequest(std::nullopt);
    // A repository without a usable option hides the detail's own pull
    // request from the review.
    TaskDetailDTO optionWithoutReview = task(TaskStatus::readyForReview, ExecutorType::corvane);
    optionWithoutReview.repositories = QList<TaskDetailRepositoryDTO>{pullRequestEntry(std::nullopt)};
    optionWithoutReview.pullRequest = pullRequest();
    TaskDetailDTO failed = task(TaskStatus::failed, ExecutorType::corvane);
    TaskDetailDTO withPreview = reviewable;
    withPreview.preview = webPreview(u"Ready"_s);
    TaskDetailDTO unusablePreview = reviewable;
    // The status is ready and just the address is unusable. The row then expects no preview
    // control at all, neither a disabled link nor the deploying text.
    unusablePreview.preview = webPreview(u"READY"_s, u"not a url"_s);
    TaskDetailDTO deploying = reviewable;
    deploying.preview = webPreview(u"building"_s);
    // No pull request here, unlike in the detail above. The pair shows that a deploying preview
    // adds a line to an area that is already shown but doesn't make one appear.
    TaskDetailDTO deployingAlone = task(TaskStatus::readyForReview, ExecutorType::corvane);
    deployingAlone.preview = webPreview(u"pending"_s);

    struct Case {
        const char *name;
        TaskDetailDTO detail;
        PaneState state;
        bool shown;
        QStringList controls;
    };
    // The action name picks the busy title: "retry-task" turns "Retry" into "Retrying…", while
    // "stop" leaves the title alone. In both cases the control is off and a spinner comes last.
    // The order of titles matters too: apply, review, create, then preview.
    const QList<Case> cases = {
        {"nothing to do", task(TaskStatus::todo), {}, false, {}},
        {"a review", reviewable, {}, true, {u"Review changes"_s}},
        {"archived never reviews or creates", archived, {}, false, {}},
        {"a branch without a pull request", branchOnly, {}, true, {u"Review changes"_s, u"Create PR"_s}},
        {"a pull request without a review id", noReviewID, {}, false, {}},
        {"an option without a review", optionWithoutReview, {}, false, {}},
        {"a failed task", failed, {}, true, {u"Retry"_s}},
        {"retrying", failed, {.activeAction = u"retry-task"_s}, true, {u"Retrying… (off)"_s, u"spinner"_s}},
        {"another action runs", failed, {.activeAction = u"stop"_s}, true, {u"Retry (off)"_s, u"spinner"_s}},
        {"the owner mutates", reviewable, {.isMutating = true}, true, {u"Review changes (off)"_s, u"spinner"_s}},
        {"applying is possible", reviewable, {.canApplyChanges = true}, true,
         {u"Apply changes"_s, u"Review changes"_s}},
        {"applying", reviewable, {.activeAction = u"apply-changes"_s, .canApplyChanges = true}, true,
         {u"Applying… (off)"_s, u"Review changes (off)"_s, u"spinner"_s}},
        {"creating a pull request", branchOnly, {.activeAction = u"create-pull-request"_s}, true,
         {u"Review changes (off)"_s, u"Creating PR… (off)"_s, u"spinner"_s}},
        {"a ready preview in any case", withPreview, {}, true, {u"Review changes"_s, u"Open preview"_s}},
        {"a ready preview without a usable address", unusablePreview, {}, true, {u"Review changes"_s}},
        {"a deploying preview", deploying, {}, true, {u"Review changes"_s, u"Preview deploying…"_s}},
        {"a deploying preview alone shows nothing", deployingAlone, {}, false, {}},
        {"discovery pending", reviewable, {.webPreviewDiscoveryPending = true}, true,
         {u"Review changes"_s, u"Preview deploying…"_s}},
        {"discovery found nothing", reviewable, {.webPreviewDiscoveryComplete = true}, true,
         {u"Review changes"_s, u"No preview detected for this change."_s}},
        {"an error alone shows the area", task(TaskStatus::todo), {.actionErrorMessage = u"No."_s}, true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ActionArea area = actionArea(c.detail, c.state);
        // Checked apart from the controls because the two can differ: the last row expects a
        // visible area with an empty control list, there just for the error message.
        EXPECT_EQ(area.isShown, c.shown);
        EXPECT_EQ(controlLines(area).join(u" | "_s), c.controls.join(u" | "_s));
    }
}

TEST(TaskDetailPaneRulesTest, ControlStylesFollowTheirRole)
{
    TaskDetailDTO detail = task(TaskStatus::readyForReview, ExecutorType::corvane);
    // The changed files bring the review control and the missing pull request brings the create
    // control; together with canApplyChanges below this fills the first three places.
    detail.repositories = QList<TaskDetailRepositoryDTO>{branchOnlyEntry()};
    detail.preview = webPreview(u"ready"_s);
    const ActionArea area = actionArea(detail, PaneState{.canApplyChanges = true});
    QList<ControlStyle> styles;
    for (const Control &control : area.controls)
        styles.append(control.style);
    // Apply, Review, Create PR; the preview link is never disabled.
    EXPECT_EQ(styles.mid(0, 3),
              (QList<ControlStyle>{ControlStyle::borderedProminent, ControlStyle::borderedSmall,
                                   ControlStyle::borderedSmall}));
    // The same detail with the owner mutating. This state turns "Review changes" off in the table
    // above, so it shows that the link is exempt.
    const ActionArea busy = actionArea(detail, PaneState{.isMutating = true, .canApplyChanges = true});
    const auto link = std::find_if(busy.controls.cbegin(), busy.controls.cend(),
                                   [](const Control &control) { return control.kind == ControlKind::openPreview; });
    ASSERT_NE(link, busy.controls.cend());
    EXPECT_TRUE(link->enabled);
    // The address is carried by the area and not read from the control.
    EXPECT_EQ(busy.previewURL, QUrl(u"https://preview.example.com/t-1"_s));
}

TEST(TaskDetailPaneRulesTest, ThePreviewControlsFollowThePhaseOfThisTasksPreview)
{
    // No pull request, repository or web preview, so the expected lists hold native preview
    // controls and nothing else, apart from the spinner.
    const TaskDetailDTO detail = task(TaskStatus::readyForReview, ExecutorType::corvane);
    struct Case {
        const char *name;
        PaneState state;
        QStringList controls;
    };
    // Two inputs drive these rows. A running pane action turns the controls off and adds the
    // spinner; a busy controller alone does neither, so "Preparing Mac Preview…" and the running
    // controls stay enabled. A state counts just for its own task: with "t-9" running and the
    // controller busy nothing is offered, but with "t-9" failed and the controller idle this task
    // can launch.
    const QList<Case> cases = {
        {"ready to launch", {.macPreviewAvailability = ready()}, {u"Launch Mac Preview"_s}},
        {"launching",
         {.activeAction = u"launch-preview"_s, .macPreviewAvailability = ready()},
         {u"Launching… (off)"_s, u"spinner"_s}},
        {"preparing",
         {.macPreviewAvailability = ready(),
          .controllerState = controller(NativePreviewPhase::preparing),
          .controllerIsBusy = true},
         {u"Preparing Mac Preview…"_s}},
        {"building on the simulator",
         {.macPreviewAvailability = ready(NativePreviewPlatform::iOSSimulator),
          .controllerState = controller(NativePreviewPhase::building),
          .controllerIsBusy = true},
         {u"Building iOS Preview…"_s}},
        {"running",
         {.macPreviewAvailability = ready(),
          .controllerState = controller(NativePreviewPhase::running),
          .controllerIsBusy = true},
         {u"Bring to Front"_s, u"Stop Preview"_s}},
        {"stopping",
         {.activeAction = u"stop-preview"_s,
          .macPreviewAvailability = ready(),
          .controllerState = controller(NativePreviewPhase::running),
          .controllerIsBusy = true},
         {u"Bring to Front (off)"_s, u"Stopping… (off)"_s, u"spinner"_s}},
        {"failed, with no capability at all",
         {.controllerState = controller(NativePreviewPhase::failed)},
         {u"Retry Mac Preview"_s, u"View Build Log"_s}},
        {"retrying",
         {.activeAction = u"retry-preview"_s, .controllerState = controller(NativePreviewPhase::failed)},
         {u"Retrying… (off)"_s, u"View Build Log (off)"_s, u"spinner"_s}},
        {"running for another task, controller busy",
         {.macPreviewAvailability = ready(),
          .controllerState = controller(NativePreviewPhase::running, u"t-9"_s),
          .controllerIsBusy = true},
         {}},
        {"failed for another task",
         {.macPreviewAvailability = ready(), .controllerState = controller(NativePreviewPhase::failed, u"t-9"_s)},
         {u"Launch Mac Preview"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(controlLines(actionArea(detail, c.state)).join(u" | "_s), c.controls.join(u" | "_s));
    }
}

TEST(TaskDetailPaneRulesTest, AReadyStoredAvailabilityWinsOverTheBranchAndTheBranchOverAStoredRefusal)
{
    using Capability = std::optional<NativePreviewCapability>;
    struct Case {
        const char *name;
        Capability stored;
        Capability computed;
        Capability chosen;
        QString label;
    };
    // The order is stored ready, then computed, then stored refusal. Where both values are given
    // their platforms differ, so the result shows which one was picked: a ready Mac value beats a
    // ready simulator value, but a refused Mac value loses to it and the label becomes "iOS
    // Preview".
    const QList<Case> cases = {
        {"neither", std::nullopt, std::nullopt, std::nullopt, u"Mac Preview"_s},
        {"stored ready wins", ready(), ready(NativePreviewPlatform::iOSSimulator), ready(), u"Mac Preview"_s},
        {"stored refusal loses", unavailable(), ready(NativePreviewPlatform::iOSSimulator),
         ready(NativePreviewPlatform::iOSSimulator), u"iOS Preview"_s},
        {"stored refusal without a branch", unavailable(NativePreviewPlatform::iOSSimulator), std::nullopt,
         unavailable(NativePreviewPlatform::iOSSimulator), u"iOS Preview"_s},
        {"branch alone", std::nullopt, unavailable(), unavailable(), u"Mac Preview"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Capability chosen = previewCapability(c.stored, c.computed);
        EXPECT_EQ(chosen, c.chosen);
        // The fallback to macOS is made here in the test, so the label in the "neither" row checks
        // previewLabel() and says nothing about previewCapability().
        EXPECT_EQ(previewLabel(chosen ? chosen->platform : NativePreviewPlatform::macOS), c.label);
    }

}

TEST(TaskDetailPaneRulesTest, ThePanesOwnErrorWinsAndTheRecoveryOfferNeedsAnError)
{
    const TaskDetailDTO detail = task(TaskStatus::failed, ExecutorType::corvane);
    struct Case {
        const char *name;
        PaneState state;
        std::optional<QString> error;
        bool recovery;
    };
    // With both messages set, "Pane." is expected and "Owner." is dropped. The last row sets the
    // recovery flag alone, and the offer has to stay off because there is no error to attach it
    // to.
    const QList<Case> cases = {
        {"none", {}, std::nullopt, false},
        {"the owner's", {.actionError = u"Owner."_s}, u"Owner."_s, false},
        {"the pane's wins", {.actionErrorMessage = u"Pane."_s, .actionError = u"Owner."_s}, u"Pane."_s, false},
        {"with recovery", {.actionErrorMessage = u"No checkout."_s, .showPreviewRepositoryRecovery = true},
         u"No checkout."_s, true},
        {"recovery without an error", {.showPreviewRepositoryRecovery = true}, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ActionArea area = actionArea(detail, c.state);
        EXPECT_EQ(area.errorMessage, c.error);
        EXPECT_EQ(area.offersRepositoryRecovery, c.recovery);
    }
    // Success has its own field and is checked outside the table, with no error set.
    const ActionArea succeeded = actionArea(detail, PaneState{.actionSuccessMessage = u"Applied to main"_s});
    EXPECT_EQ(succeeded.successMessage, std::optional(u"Applied to main"_s));
}

TEST(TaskDetailPaneRulesTest, ThePreviewLinkNeedsAReadyPreviewOfATaskReadyForReview)
{
    struct Case {
        const char *name;
        TaskStatus status;
        std::optional<TaskPreviewDTO> preview;
        std::optional<QUrl> link;
        bool deploying;
    };
    // Has to equal the default address in webPreview(), which the ready rows rely on.
    const QUrl address(u"https://preview.example.com/t-1"_s);
    // A link needs three things at once: a ready status in any case, an http or https address, and
    // a task ready for review. The rows with an ftp address, with no address and with a done task
    // each break one of them. Deploying depends on the task's status too: "building" adds the
    // deploying line for a task ready for review in the action area test, but is false here for a
    // working task.
    const QList<Case> cases = {
        {"ready", TaskStatus::readyForReview, webPreview(u"ready"_s), address, false},
        {"Ready in capitals", TaskStatus::readyForReview, webPreview(u"READY"_s), address, false},
        {"ready but no address", TaskStatus::readyForReview, webPreview(u"ready"_s, std::nullopt), std::nullopt, false},
        {"ready, not http", TaskStatus::readyForReview, webPreview(u"ready"_s, u"ftp://example.com"_s), std::nullopt,
         false},
        {"ready but the task is done", TaskStatus::done, webPreview(u"ready"_s), std::nullopt, false},
        {"pending", TaskStatus::readyForReview, webPreview(u"Pending"_s), std::nullopt, true},
        {"waiting", TaskStatus::readyForReview, webPreview(u"waiting"_s), std::nullopt, true},
        {"building for a working task", TaskStatus::working, webPreview(u"building"_s), std::nullopt, false},
        {"failed", TaskStatus::readyForReview, webPreview(u"failed"_s), std::nullopt, false},
        {"none", TaskStatus::readyForReview, std::nullopt, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = task(c.status, ExecutorType::corvane);
        // Assigned as an optional, so the last row really has no preview and doesn't stand for one
        // with an empty status.
        detail.preview = c.preview;
        EXPECT_EQ(previewLink(detail), c.link);
        EXPECT_EQ(isPreviewDeploying(detail), c.deploying);
    }
}

// ---- texts

TEST(TaskDetailPaneRulesTest, TheProgressLineFallsBackFromSummaryToPhaseToASentence)
{
    struct Case {
        const char *name;
        std::optional<QString> summary;
        std::optional<QString> phase;
        QString line;
    };
    // Empty values are treated differently. An empty summary still counts as a summary and gives
    // an empty line, although a phase is present; an empty phase counts as missing and gives the
    // sentence. A phase is split at underscores and each word recased, so "OPENING_pull_request"
    // becomes "Opening Pull Request".
    const QList<Case> cases = {
        {"summary", u"Writing tests"_s, u"running_checks"_s, u"Writing tests"_s},
        {"empty summary", QString(), u"running_checks"_s, QString()},
        {"phase", std::nullopt, u"running_checks"_s, u"Running Checks"_s},
        {"phase in capitals", std::nullopt, u"OPENING_pull_request"_s, u"Opening Pull Request"_s},
        {"empty phase", std::nullopt, QString(), u"Progress is not available."_s},
        {"neither", std::nullopt, std::nullopt, u"Progress is not available."_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail = task(TaskStatus::working, ExecutorType::corvane);
        // The summary sits in the nested progress value and the phase on the detail itself; both
        // are set in each row, so the fallback order is what decides.
        detail.progress.summary = c.summary;
        detail.phase = c.phase;
        EXPECT_EQ(progressLine(detail), c.line);
    }
}

TEST(TaskDetailPaneRulesTest, EmptyDetailsShowThePlaceholderInTheSecondaryColour)
{
    EXPECT_EQ(detailsText(u"Cache the index."_s),
              (DetailsText{.text = u"Cache the index."_s, .role = ColorRole::primaryText}));
    // Two kinds of empty: no value at all, and a value that holds an empty string. Both have to
    // give the placeholder, unlike the progress line, where an empty summary is kept.
    for (const std::optional<QString> &empty : {std::optional<QString>(), std::optional<QString>(QString())}) {
        EXPECT_EQ(detailsText(empty),
                  (DetailsText{.text = u"Add task details…"_s, .role = ColorRole::secondaryText}));
    }
}

} // namespace
} // namespace corvane
