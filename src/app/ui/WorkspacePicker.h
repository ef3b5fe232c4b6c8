#pragma once

#include "app/ui/PickerMenuButton.h"
#include "records/WorkspaceDTO.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

class AppModel;
class WorkspaceContext;

// What the workspace picker reads of the workspace context.
struct WorkspacePickerState {
    QList<WorkspaceDTO> workspaces;
    std::optional<WorkspaceDTO> selectedWorkspace;
    std::optional<QString> selectedWorkspaceID;
    bool isLoading = false;
    std::optional<QString> errorMessage;
    std::optional<QString> cachedWorkspaceName;

    static WorkspacePickerState of(const WorkspaceContext &context);
};

// The sidebar's menu of the user's workspaces: shows which workspace the
// window shows and switches to another. It keeps nothing of its own: it
// follows the model's workspace context and hands every choice to
// AppWorkspaceContextLoad::selectWorkspace, whose progress shows through the contexts.
// Holds the model by reference; the model outlives every view.
class WorkspacePicker final : public PickerMenuButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspacePicker)

public:
    static constexpr QStringView unavailableLabel = u"Workspace unavailable";
    static constexpr QStringView chooseLabel = u"Choose workspace";
    static constexpr QStringView noWorkspacesLabel = u"No workspaces";
    static constexpr QStringView loadingLabel = u"Loading workspaces\u2026";
    static constexpr QStringView defaultToolTip = u"Choose a workspace";

    explicit WorkspacePicker(AppModel &model, QWidget *parent = nullptr);

    static PickerPresentation presentation(const WorkspacePickerState &state);

protected:
    void choose(const std::optional<QString> &workspaceID) override;

private:
    void refresh();

    AppModel &m_model;
};

} // namespace corvane
