/*
 * Turns the workspace context into what the picker button shows. Each change signal leads to
 * refresh(), which copies the context into a plain state value, maps that to a label, tool tip and
 * menu items, and hands the result to present(). A choice goes the other way, to the model's
 * context load, and comes back as further change signals.
 */
#include "app/ui/WorkspacePicker.h"

#include "app/model/AppModel.h"
#include "context/WorkspaceContext.h"

namespace corvane {

WorkspacePickerState WorkspacePickerState::of(const WorkspaceContext &context)
{
    return WorkspacePickerState{.workspaces = context.workspaces(),
                                .selectedWorkspace = context.selectedWorkspace(),
                                .selectedWorkspaceID = context.selectedWorkspaceID(),
                                .isLoading = context.isLoading(),
                                .errorMessage = context.errorMessage(),
                                .cachedWorkspaceName = context.cachedWorkspaceName()};
}

PickerPresentation WorkspacePicker::presentation(const WorkspacePickerState &state)
{
    PickerPresentation shown;
    // First match wins. With a selected workspace and an error, the label stays the workspace's
    // name and the error shows only in the tool tip; with a non-empty list still loading, it is
    // the choose label, though the button is disabled below.
    if (state.selectedWorkspace)
        shown.label = state.selectedWorkspace->name;
    else if (state.cachedWorkspaceName)
        shown.label = *state.cachedWorkspaceName;
    else if (state.errorMessage && !state.errorMessage->isEmpty())
        shown.label = unavailableLabel.toString();
    else if (!state.workspaces.isEmpty())
        shown.label = chooseLabel.toString();
    else if (state.isLoading)
        shown.label = loadingLabel.toString();
    else
        shown.label = noWorkspacesLabel.toString();

    shown.toolTip = state.errorMessage.value_or(defaultToolTip.toString());
    shown.enabled = !state.workspaces.isEmpty() && !state.isLoading;
    for (const WorkspaceDTO &workspace : state.workspaces) {
        // With nothing selected, the empty optional equals no id, so no item is checked.
        shown.items.append(PickerMenuItem{.text = workspace.name,
                                          .id = workspace.id,
                                          .checked = workspace.id == state.selectedWorkspaceID});
    }
    return shown;
}

WorkspacePicker::WorkspacePicker(AppModel &model, QWidget *parent)
    : PickerMenuButton(parent), m_model(model)
{
    setObjectName(QStringLiteral("workspacePicker"));
    const WorkspaceContext *context = &m_model.workspaceContext();
    // Each signal runs the same full rebuild, so their order does not matter; the call at the end
    // draws the state that existed before the connections.
    connect(context, &WorkspaceContext::workspacesChanged, this, &WorkspacePicker::refresh);
    connect(context, &WorkspaceContext::selectedWorkspaceChanged, this, &WorkspacePicker::refresh);
    connect(context, &WorkspaceContext::isLoadingChanged, this, &WorkspacePicker::refresh);
    connect(context, &WorkspaceContext::errorMessageChanged, this, &WorkspacePicker::refresh);
    refresh();
}

void WorkspacePicker::refresh()
{
    present(presentation(WorkspacePickerState::of(m_model.workspaceContext())));
}

void WorkspacePicker::choose(const std::optional<QString> &workspaceID)
{
    // Left to run on its own: the switch shows through the contexts, and the
    // task holds only the model, so a picker closed meanwhile is never touched.
    if (workspaceID)
        AppModel::startDetached(m_model.contextLoad().selectWorkspace(*workspaceID),
                                QStringLiteral("WorkspacePicker.selectWorkspace"));
}

} // namespace corvane
