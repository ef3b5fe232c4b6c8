#pragma once

#include "app/ui/PickerMenuButton.h"
#include "records/RepositoryDTO.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

class AppModel;
class RepositoryContext;
class WorkspaceContext;

// What the repository picker reads of the repository context, and whether
// the workspace context has a workspace selected.
struct RepositoryPickerState {
    QList<RepositoryDTO> repositories;
    std::optional<RepositoryDTO> selectedRepository;
    std::optional<QString> selectedRepositoryID;
    bool isLoading = false;
    bool hasLoaded = false;
    std::optional<QString> errorMessage;
    std::optional<QString> cachedRepositoryName;
    bool hasSelectedWorkspace = false;

    static RepositoryPickerState of(const RepositoryContext &repositories, const WorkspaceContext &workspaces);
};

// The sidebar's repository filter: narrows the app to one repository of the
// current workspace or widens it to all of them. It keeps nothing of its
// own: it follows the model's repository context (and whether a workspace
// is selected) and hands every choice to AppModel::selectRepository at once.
// Holds the model by reference; the model outlives every view.
class RepositoryPicker final : public PickerMenuButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RepositoryPicker)

public:
    static constexpr QStringView allRepositoriesTitle = u"All repositories";
    static constexpr QStringView unavailableLabel = u"Repositories unavailable";
    static constexpr QStringView noRepositoriesLabel = u"No repositories";
    static constexpr QStringView loadingLabel = u"Loading repositories\u2026";
    static constexpr QStringView defaultToolTip = u"Filter by repository";

    explicit RepositoryPicker(AppModel &model, QWidget *parent = nullptr);

    static PickerPresentation presentation(const RepositoryPickerState &state);

protected:
    void choose(const std::optional<QString> &repositoryID) override;

private:
    void refresh();

    AppModel &m_model;
};

} // namespace corvane
