/*
 * Turns a task's record and a snapshot of the pane's state into plain values the pane can draw:
 * menu entries, an ordered list of controls, and texts. paneState copies the model into a
 * PaneState; actionsMenuEntries and actionArea then combine that snapshot with the task and with
 * the smaller rules here, so a menu, a button and a predicate draw on the same conditions. Nothing
 * is kept between calls, so a changed task or state needs a fresh call.
 */
#include "features/tasks/ui/TaskDetailPaneRules.h"

#include "features/tasks/TaskActionAvailability.h"
#include "features/tasks/TaskDetailPaneModel.h"
#include "records/TaskEnumerations.h"

#include <algorithm>

namespace corvane::taskDetailRules {

using namespace Qt::StringLiterals;

namespace {

// Lower-cased, so "READY" and "ready" compare alike. Without a preview the result is a null
// string, which equals none of the words the callers test for.
QString previewStatus(const TaskDetailDTO &detail)
{
    return detail.preview ? detail.preview->status.toLower() : QString();
}

// The title of a button that shows its busy title while its action runs.
QString runningTitle(const PaneState &state, QStringView actionID, QStringView busyTitle, const QString &title)
{
    // The ID is compared as it stands, so it must match the one the model sets as its active
    // action; otherwise the button keeps its usual title while it runs.
    return state.activeAction == actionID ? busyTitle.toString() : title;
}

// Takes the options from the caller so that actionArea, which needs them again for the pull
// request, builds the list once.
bool canReviewChangesOf(const TaskDetailDTO &detail, const QList<TaskRepositoryReviewOption> &options)
{
    if (detail.status == TaskStatus::archived)
        return false;
    // Only the first option is examined. If it is branch-only, the changes can be reviewed without
    // any pull request.
    if (!options.isEmpty() && options.constFirst().branchOnly)
        return true;
    const std::optional<TaskDetailPullRequestDTO> pullRequest = reviewPullRequest(detail, options);
    // A pull request alone is not enough; it must also carry a review ID.
    return pullRequest && pullRequest->reviewId.has_value();
}

// Entries start out enabled; a caller that needs one disabled changes it before appending, as the
// unlink entry does.
MenuEntry entry(MenuCommand command, QStringView title, QStringView symbol, bool destructive = false)
{
    return MenuEntry{.command = command,
                     .title = title.toString(),
                     .symbol = symbol.toString(),
                     .destructive = destructive,
                     .enabled = true};
}

} // namespace

QString statusTitle(TaskStatus status)
{
    return displayName(status);
}

PaneState paneState(const TaskDetailPaneModel &model)
{
    const TaskDetailPaneInputs &inputs = model.inputs();
    const std::optional<TaskDetailDTO> &detail = model.detail();
    PaneState state;
    state.isMutating = inputs.isMutating;
    state.activeAction = model.activeAction();
    state.pullRequestPickerLoading = model.pullRequestPickerLoading();
    state.actionErrorMessage = model.actionErrorMessage();
    state.actionSuccessMessage = model.actionSuccessMessage();
    state.actionError = inputs.actionError;
    state.showPreviewRepositoryRecovery = model.showPreviewRepositoryRecovery();
    state.macPreviewAvailability = model.macPreviewAvailability();
    state.taskCapability = model.branchPreviewCapability();
    state.controllerState = model.controllerPreviewState();
    state.controllerIsBusy = model.isPreviewControllerBusy();
    // The availability callback is tested before it is called and is not called without a task, so
    // either one missing gives false.
    state.canApplyChanges = detail && inputs.applyChangesAvailability && inputs.applyChangesAvailability(*detail);
    state.webPreviewDiscoveryPending = model.webPreviewDiscoveryPending();
    state.webPreviewDiscoveryComplete = model.webPreviewDiscoveryComplete();
    return state;
}

// The sources are asked in a fixed order. Any review option counts as a link; review repositories
// without options mean no link, even if the task's own pull request is set; that field decides
// only when both lists are empty.
bool hasLinkedPullRequest(const TaskDetailDTO &detail)
{
    if (!detail.repositoryReviewOptions().isEmpty())
        return true;
    if (!detail.reviewRepositories().isEmpty())
        return false;
    return detail.pullRequest.has_value();
}

// The order of the appends is the order of the menu. Only the unlink entry reads the state; the
// rest follow from the task, and offersLifecycleAction relies on this when it passes an empty
// state.
QList<MenuEntry> actionsMenuEntries(const TaskDetailDTO &detail, const PaneState &state)
{
    const TaskLifecycleAvailability lifecycle = TaskLifecycleAvailability::fromDetail(detail);
    QList<MenuEntry> entries;
    if (lifecycle.canStop)
        entries.append(entry(MenuCommand::stop, u"Stop work", u"pause.circle"));
    if (detail.status == TaskStatus::stopped)
        entries.append(entry(MenuCommand::resume, u"Resume work", u"play.circle"));
    if (lifecycle.canArchive)
        entries.append(entry(MenuCommand::archive, u"Archive task", u"archivebox"));
    if (lifecycle.canRestore)
        entries.append(entry(MenuCommand::restore, u"Restore task", u"arrow.uturn.backward"));
    if (detail.executor.type == ExecutorType::human) {
        // A default-made entry, with no title or symbol, stands between the groups.
        entries.append(MenuEntry{});
        if (hasLinkedPullRequest(detail)) {
            entries.append(entry(MenuCommand::changePullRequest, u"Change PR", u"arrow.triangle.2.circlepath"));
            MenuEntry unlink = entry(MenuCommand::unlinkPullRequest, u"Unlink PR", u"link.badge.minus", true);
            // Unlinking waits for a running action and for the pull request picker to finish
            // loading; the entry stays in the menu but disabled.
            unlink.enabled = !state.isBusy() && !state.pullRequestPickerLoading;
            entries.append(unlink);
        } else {
            entries.append(entry(MenuCommand::linkPullRequest, u"Link GitHub PR", u"link.badge.plus"));
        }
    }
    if (detail.executor.type == ExecutorType::corvane && detail.status == TaskStatus::done)
        entries.append(entry(MenuCommand::revert, u"Revert change", u"arrow.uturn.backward.circle"));
    entries.append(MenuEntry{});
    if (lifecycle.canDelete)
        entries.append(entry(MenuCommand::deleteTask, u"Delete task", u"trash", true));
    return entries;
}

// Answers by building the menu and looking for the matching command, so the two cannot disagree
// about what a task allows. A new lifecycle action needs a case here as well as an entry there.
bool offersLifecycleAction(const TaskDetailDTO &detail, TaskLifecycleAction action)
{
    std::optional<MenuCommand> command;
    switch (action) {
    case TaskLifecycleAction::stop:
        command = MenuCommand::stop;
        break;
    case TaskLifecycleAction::resume:
        command = MenuCommand::resume;
        break;
    case TaskLifecycleAction::archive:
        command = MenuCommand::archive;
        break;
    case TaskLifecycleAction::restore:
        command = MenuCommand::restore;
        break;
    case TaskLifecycleAction::revert:
        command = MenuCommand::revert;
        break;
    case TaskLifecycleAction::delete_:
        command = MenuCommand::deleteTask;
        break;
    // Completing has no menu entry, so the command stays empty and the answer is false.
    case TaskLifecycleAction::complete:
        break;
    }
    if (!command)
        return false;
    // The lifecycle entries depend on the task alone.
    const QList<MenuEntry> entries = actionsMenuEntries(detail, PaneState{});
    return std::any_of(entries.cbegin(), entries.cend(), [&](const MenuEntry &entry) { return entry.command == *command; });
}

bool canReviewChanges(const TaskDetailDTO &detail)
{
    return canReviewChangesOf(detail, detail.repositoryReviewOptions());
}

// Needs a repository that has only a branch so far, and a task that is not archived.
bool canCreatePullRequest(const TaskDetailDTO &detail)
{
    return detail.status != TaskStatus::archived && detail.branchOnlyRepository().has_value();
}

std::optional<QUrl> previewLink(const TaskDetailDTO &detail)
{
    if (detail.status != TaskStatus::readyForReview || previewStatus(detail) != u"ready")
        return std::nullopt;
    // The dereference holds because previewStatus gives "ready" only when a preview exists; keep
    // that check ahead of it.
    return detail.preview->openableURL();
}

// Shares no status with previewLink, so a task never has a link and a deploying preview at once. A
// status outside the three words, such as "ready", gives false.
bool isPreviewDeploying(const TaskDetailDTO &detail)
{
    if (detail.status != TaskStatus::readyForReview || !detail.preview)
        return false;
    const QString status = previewStatus(detail);
    return status == u"pending" || status == u"building" || status == u"waiting";
}

// The controller's state names the task it belongs to. If it is running a preview for task A while
// task B is shown, B gets idle; the separate controllerIsBusy flag can still keep B from
// launching.
NativePreviewState previewState(const TaskDetailDTO &detail, const NativePreviewState &controllerState)
{
    if (controllerState.taskID == detail.id)
        return controllerState;
    return NativePreviewState::idle();
}

// A ready stored capability wins, then the computed one, whether ready or not, then the stored one
// again. With a stored one that is not ready and nothing computed, the stored one is returned, so
// its availability is not lost.
std::optional<NativePreviewCapability> previewCapability(const std::optional<NativePreviewCapability> &stored,
                                                         const std::optional<NativePreviewCapability> &computed)
{
    if (stored && stored->availability.isReady())
        return stored;
    if (computed)
        return computed;
    return stored;
}

QString previewLabel(NativePreviewPlatform platform)
{
    return platform == NativePreviewPlatform::iOSSimulator ? QStringLiteral("iOS Preview")
                                                           : QStringLiteral("Mac Preview");
}

// Decides first whether the area is shown at all, then appends the controls in the order they are
// listed. When it is not shown, only the platform, pull request and link are filled in.
ActionArea actionArea(const TaskDetailDTO &detail, const PaneState &state)
{
    const TaskActionAvailability availability = TaskActionAvailability::fromDetail(detail);
    const QList<TaskRepositoryReviewOption> options = detail.repositoryReviewOptions();
    const bool canReview = canReviewChangesOf(detail, options);
    const bool canCreate = canCreatePullRequest(detail);
    const NativePreviewState preview = previewState(detail, state.controllerState);
    const std::optional<NativePreviewCapability> capability =
        previewCapability(state.macPreviewAvailability, state.taskCapability);
    // Without a capability the label still needs a platform, since a failed or running preview
    // shows controls regardless.
    const NativePreviewPlatform platform = capability ? capability->platform : NativePreviewPlatform::macOS;
    const QString label = previewLabel(platform);
    // A failed preview does not count as active, so launching can be offered beside retrying.
    const bool previewIsActive = preview.phase == NativePreviewPhase::preparing ||
                                 preview.phase == NativePreviewPhase::building ||
                                 preview.phase == NativePreviewPhase::running;
    const bool canLaunch =
        capability && capability->availability.isReady() && !state.controllerIsBusy && !previewIsActive;
    const bool busy = state.isBusy();

    ActionArea area;
    area.previewPlatform = platform;
    area.reviewPullRequest = reviewPullRequest(detail, options);
    area.previewURL = previewLink(detail);
    // The success message and the web preview notes are not among these reasons; they appear only
    // when something else opens the area.
    area.isShown = canLaunch || availability.canRetry || canCreate || canReview || state.canApplyChanges ||
                   preview.phase != NativePreviewPhase::idle || area.previewURL || state.actionErrorMessage ||
                   state.actionError || busy;
    if (!area.isShown)
        return area;

    // The model's own error comes before the one handed in through the inputs; recovery is offered
    // only beside an error.
    area.errorMessage = state.actionErrorMessage ? state.actionErrorMessage : state.actionError;
    area.offersRepositoryRecovery = area.errorMessage && state.showPreviewRepositoryRecovery;
    area.successMessage = state.actionSuccessMessage;

    // Controls made here are disabled together while anything is busy. Progress lines, notes, the
    // preview link and the spinner are appended directly and stay enabled.
    const auto button = [&](ControlKind kind, QString title, ControlStyle style) {
        area.controls.append(Control{.kind = kind, .title = std::move(title), .style = style, .enabled = !busy});
    };
    if (state.canApplyChanges) {
        button(ControlKind::applyChanges, runningTitle(state, u"apply-changes", u"Applying…", u"Apply changes"_s),
               ControlStyle::borderedProminent);
    }
    if (canReview)
        button(ControlKind::reviewChanges, QStringLiteral("Review changes"), ControlStyle::borderedSmall);
    if (canCreate) {
        button(ControlKind::createPullRequest,
               runningTitle(state, u"create-pull-request", u"Creating PR…", u"Create PR"_s),
               ControlStyle::borderedSmall);
    }
    if (canLaunch) {
        button(ControlKind::launchPreview,
               runningTitle(state, u"launch-preview", u"Launching…", u"Launch "_s + label), ControlStyle::bordered);
    }
    switch (preview.phase) {
    case NativePreviewPhase::idle:
        break;
    case NativePreviewPhase::preparing:
        area.controls.append(Control{.kind = ControlKind::previewPreparing,
                                     .title = u"Preparing "_s + label + u"…"_s,
                                     .style = ControlStyle::progress,
                                     .enabled = true});
        break;
    case NativePreviewPhase::building:
        area.controls.append(Control{.kind = ControlKind::previewBuilding,
                                     .title = u"Building "_s + label + u"…"_s,
                                     .style = ControlStyle::progress,
                                     .enabled = true});
        break;
    case NativePreviewPhase::running:
        button(ControlKind::bringPreviewToFront, QStringLiteral("Bring to Front"), ControlStyle::bordered);
        button(ControlKind::stopPreview, runningTitle(state, u"stop-preview", u"Stopping…", u"Stop Preview"_s),
               ControlStyle::bordered);
        break;
    case NativePreviewPhase::failed:
        button(ControlKind::retryPreview, runningTitle(state, u"retry-preview", u"Retrying…", u"Retry "_s + label),
               ControlStyle::bordered);
        button(ControlKind::viewBuildLog, QStringLiteral("View Build Log"), ControlStyle::bordered);
        break;
    }
    if (availability.canRetry) {
        button(ControlKind::retryTask, runningTitle(state, u"retry-task", u"Retrying…", u"Retry"_s),
               ControlStyle::bordered);
    }
    // Either the task's own preview status or a pending discovery brings up this note. The two
    // notes exclude each other, so "No preview detected" waits until discovery is no longer
    // pending.
    if (isPreviewDeploying(detail) || state.webPreviewDiscoveryPending) {
        area.controls.append(Control{.kind = ControlKind::previewDeploying,
                                     .title = QStringLiteral("Preview deploying…"),
                                     .style = ControlStyle::note,
                                     .enabled = true});
    } else if (state.webPreviewDiscoveryComplete && !detail.preview) {
        area.controls.append(Control{.kind = ControlKind::noPreviewDetected,
                                     .title = QStringLiteral("No preview detected for this change."),
                                     .style = ControlStyle::note,
                                     .enabled = true});
    }
    // Opening an existing preview stays possible while another action runs.
    if (area.previewURL) {
        area.controls.append(Control{.kind = ControlKind::openPreview,
                                     .title = QStringLiteral("Open preview"),
                                     .style = ControlStyle::borderedSmall,
                                     .enabled = true});
    }
    if (busy) {
        area.controls.append(
            Control{.kind = ControlKind::spinner, .title = {}, .style = ControlStyle::spinner, .enabled = true});
    }
    return area;
}

// A summary wins whenever it is present, even if empty; then the phase, then the fixed text.
QString progressLine(const TaskDetailDTO &detail)
{
    if (detail.progress.summary)
        return *detail.progress.summary;
    if (detail.phase && !detail.phase->isEmpty()) {
        // Works on a copy, as replace changes the string in place. "READY_for_review" becomes
        // "Ready For Review"; empty parts are kept, so a double underscore leaves two spaces.
        QStringList words = QString(*detail.phase).replace(u'_', u' ').split(u' ');
        for (QString &word : words) {
            if (!word.isEmpty())
                word = word.left(1).toUpper() + word.mid(1).toLower();
        }
        return words.join(u' ');
    }
    return progressUnavailable.toString();
}

// A missing and an empty description both give the placeholder in the secondary colour; one made
// only of spaces counts as text.
DetailsText detailsText(const std::optional<QString> &description)
{
    if (description && !description->isEmpty())
        return DetailsText{.text = *description, .role = ColorRole::primaryText};
    return DetailsText{.text = detailsPlaceholder.toString(), .role = ColorRole::secondaryText};
}

} // namespace corvane::taskDetailRules
