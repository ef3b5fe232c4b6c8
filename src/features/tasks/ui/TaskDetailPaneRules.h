#pragma once

#include "features/tasks/TaskDetailRules.h"
#include "features/tasks/TaskLifecycleAction.h"
#include "records/NativePreviewStates.h"
#include "records/TaskDetailDTO.h"
#include "records/TaskEnumerations.h"
#include "ui/kit/CorvanePalette.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace corvane {

class TaskDetailPaneModel;

// What the detail pane shows for one task, decided from the detail and a
// little of the pane's state: who may edit, the status menu's choices, the
// actions menu's entries, the action area's controls, and the progress and
// details lines. Plain functions without side effects, so the widgets only
// lay out what these say.
namespace taskDetailRules {

// ---- the header

// canEditTask, statusOptions and canChangeStatus: features/tasks/TaskDetailRules.h.
// The status menu's titles: the badge's words.
QString statusTitle(TaskStatus status);

// ---- the pane's state the rules read

struct PaneState {
    // The owner runs a mutation of this task.
    bool isMutating = false;
    // The id of the pane's running action.
    std::optional<QString> activeAction;
    bool pullRequestPickerLoading = false;
    // The pane's own sentences, and the owner's error for this task.
    std::optional<QString> actionErrorMessage;
    std::optional<QString> actionSuccessMessage;
    std::optional<QString> actionError;
    bool showPreviewRepositoryRecovery = false;
    // The availability loaded for the shown task's preview key.
    std::optional<NativePreviewCapability> macPreviewAvailability;
    // The capability computed from the task's branch (taskCapability below).
    std::optional<NativePreviewCapability> taskCapability;
    // The preview controller as it is now, for whichever task.
    NativePreviewState controllerState;
    bool controllerIsBusy = false;
    bool canApplyChanges = false;
    bool webPreviewDiscoveryPending = false;
    bool webPreviewDiscoveryComplete = false;

    bool isBusy() const { return isMutating || activeAction.has_value(); }
};

// The state above as the pane's model holds it now.
PaneState paneState(const TaskDetailPaneModel &model);

// ---- the actions menu

enum class MenuCommand {
    stop,
    resume,
    archive,
    restore,
    changePullRequest,
    unlinkPullRequest,
    linkPullRequest,
    revert,
    deleteTask,
    divider,
};

struct MenuEntry {
    MenuCommand command = MenuCommand::divider;
    QString title;
    QString symbol;
    bool destructive = false;
    bool enabled = true;

    friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
};

inline constexpr QStringView actionsMenuSymbol = u"ellipsis.circle";
inline constexpr QStringView actionsMenuAccessibleName = u"Task actions";

// Whether the task counts as having a pull request linked: any review
// option counts; reviewable repositories without an option do not; with
// neither, the detail's own pull request decides.
bool hasLinkedPullRequest(const TaskDetailDTO &detail);
// The menu's entries in order, dividers included.
QList<MenuEntry> actionsMenuEntries(const TaskDetailDTO &detail, const PaneState &state);
// Whether the actions menu offers the lifecycle action for the task; never
// for `complete`, which no entry asks for.
bool offersLifecycleAction(const TaskDetailDTO &detail, TaskLifecycleAction action);

// ---- the action area

enum class ControlKind {
    applyChanges,
    reviewChanges,
    createPullRequest,
    launchPreview,
    previewPreparing,
    previewBuilding,
    bringPreviewToFront,
    stopPreview,
    retryPreview,
    viewBuildLog,
    retryTask,
    previewDeploying,
    noPreviewDetected,
    openPreview,
    spinner,
};

enum class ControlStyle {
    borderedProminent,
    bordered,
    borderedSmall,
    // a small progress indicator with its title beside it
    progress,
    // a line of text in the secondary colour
    note,
    spinner,
};

struct Control {
    ControlKind kind = ControlKind::spinner;
    QString title;
    ControlStyle style = ControlStyle::bordered;
    bool enabled = true;

    friend bool operator==(const Control &, const Control &) = default;
};

struct ActionArea {
    // Absent areas are not built at all.
    bool isShown = false;
    // The pane's own error wins over the owner's.
    std::optional<QString> errorMessage;
    // "Choose local repository…" under the error.
    bool offersRepositoryRecovery = false;
    std::optional<QString> successMessage;
    QList<Control> controls;
    // The values the controls act with.
    NativePreviewPlatform previewPlatform = NativePreviewPlatform::macOS;
    std::optional<TaskDetailPullRequestDTO> reviewPullRequest;
    std::optional<QUrl> previewURL;
};

inline constexpr QStringView errorSymbol = u"exclamationmark.triangle.fill";
inline constexpr QStringView successSymbol = u"checkmark.circle.fill";
inline constexpr QStringView chooseLocalRepositoryTitle = u"Choose local repository…";

bool canReviewChanges(const TaskDetailDTO &detail);
bool canCreatePullRequest(const TaskDetailDTO &detail);
// The hosted preview's address, for a task ready for review whose preview
// is ready (in any letter case) and has a usable address.
std::optional<QUrl> previewLink(const TaskDetailDTO &detail);
bool isPreviewDeploying(const TaskDetailDTO &detail);
// The controller's state when it is about this task, else idle.
NativePreviewState previewState(const TaskDetailDTO &detail, const NativePreviewState &controllerState);
// A ready stored availability wins; else the branch's capability; else the
// stored one, ready or not.
std::optional<NativePreviewCapability> previewCapability(const std::optional<NativePreviewCapability> &stored,
                                                         const std::optional<NativePreviewCapability> &computed);
// "iOS Preview" for the simulator, "Mac Preview" otherwise.
QString previewLabel(NativePreviewPlatform platform);
ActionArea actionArea(const TaskDetailDTO &detail, const PaneState &state);

// ---- texts of the pane

inline constexpr QStringView progressUnavailable = u"Progress is not available.";
inline constexpr QStringView detailsPlaceholder = u"Add task details…";

// The progress summary (even an empty one), else the phase in words
// ("running_checks" reads "Running Checks"), else progressUnavailable.
QString progressLine(const TaskDetailDTO &detail);

struct DetailsText {
    QString text;
    ColorRole role = ColorRole::primaryText;

    friend bool operator==(const DetailsText &, const DetailsText &) = default;
};
// The description in the primary colour, or the placeholder in the
// secondary colour when it is absent or empty.
DetailsText detailsText(const std::optional<QString> &description);

} // namespace taskDetailRules
} // namespace corvane
