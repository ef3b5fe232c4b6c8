/*
 * Turns the state of the repository and workspace contexts into the label, tooltip, enabled flag
 * and entries of a picker button. Each connected signal runs refresh(), which takes a fresh
 * snapshot, maps it with presentation() and gives the result to the base class. The mapping reads
 * nothing but its argument, so it needs neither a widget nor a model. A choice travels the other
 * way, to the model, and reaches the button again only through those signals.
 */
#include "app/ui/RepositoryPicker.h"

#include "app/model/AppModel.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"

namespace corvane {

RepositoryPickerState RepositoryPickerState::of(const RepositoryContext &repositories,
                                                const WorkspaceContext &workspaces)
{
    // One snapshot of both contexts; of the workspace only its presence is kept, as the picker
    // shows nothing else of it.
    return RepositoryPickerState{.repositories = repositories.repositories(),
                                 .selectedRepository = repositories.selectedRepository(),
                                 .selectedRepositoryID = repositories.selectedRepositoryID(),
                                 .isLoading = repositories.isLoading(),
                                 .hasLoaded = repositories.hasLoaded(),
                                 .errorMessage = repositories.errorMessage(),
                                 .cachedRepositoryName = repositories.cachedRepositoryName(),
                                 .hasSelectedWorkspace = workspaces.selectedWorkspace().has_value()};
}

PickerPresentation RepositoryPicker::presentation(const RepositoryPickerState &state)
{
    PickerPresentation shown;
    // The first match wins. A selected repository keeps its name during a load or after an error,
    // and an error outranks a filled list, so the label can read "Repositories unavailable" while
    // the menu still lists repositories.
    if (state.selectedRepository)
        shown.label = state.selectedRepository->fullName;
    else if (!state.hasLoaded && state.cachedRepositoryName)
        // A familiar name while the first load of the workspace is under way.
        shown.label = *state.cachedRepositoryName;
    else if (state.errorMessage && !state.errorMessage->isEmpty())
        shown.label = unavailableLabel.toString();
    else if (!state.repositories.isEmpty())
        shown.label = allRepositoriesTitle.toString();
    else if (state.isLoading)
        // A switch empties the list before reading the new workspace's.
        shown.label = loadingLabel.toString();
    else
        shown.label = noRepositoriesLabel.toString();

    // The default applies only when there is no message at all; an empty message gives an empty
    // tooltip, although the label treats it as no error.
    shown.toolTip = state.errorMessage.value_or(defaultToolTip.toString());
    // An error does not disable the picker, so the entries it has can still be chosen.
    shown.enabled = state.hasSelectedWorkspace && !state.isLoading;
    shown.items.append(PickerMenuItem{.text = allRepositoriesTitle.toString(),
                                      .id = std::nullopt,
                                      .checked = !state.selectedRepository.has_value()});
    // With no repositories the menu is the single "All repositories" entry, without a dangling
    // divider.
    if (!state.repositories.isEmpty())
        shown.items.append(PickerMenuItem::divider());
    for (const RepositoryDTO &repository : state.repositories) {
        // An empty optional equals no id, so without a selected id no repository is checked.
        shown.items.append(PickerMenuItem{.text = repository.fullName,
                                          .id = repository.id,
                                          .checked = repository.id == state.selectedRepositoryID});
    }
    return shown;
}

RepositoryPicker::RepositoryPicker(AppModel &model, QWidget *parent)
    : PickerMenuButton(parent), m_model(model)
{
    setObjectName(QStringLiteral("repositoryPicker"));
    const RepositoryContext *repositories = &m_model.repositoryContext();
    // A single change of workspace may raise several of these signals; repeated refreshes are
    // cheap because present() keeps the menu when the items are equal.
    connect(repositories, &RepositoryContext::repositoriesChanged, this, &RepositoryPicker::refresh);
    connect(repositories, &RepositoryContext::selectedRepositoryChanged, this, &RepositoryPicker::refresh);
    connect(repositories, &RepositoryContext::isLoadingChanged, this, &RepositoryPicker::refresh);
    connect(repositories, &RepositoryContext::hasLoadedChanged, this, &RepositoryPicker::refresh);
    connect(repositories, &RepositoryContext::errorMessageChanged, this, &RepositoryPicker::refresh);
    connect(&m_model.workspaceContext(), &WorkspaceContext::selectedWorkspaceChanged, this,
            &RepositoryPicker::refresh);
    // The signals report later changes only, so the state at construction is read here.
    refresh();
}

void RepositoryPicker::refresh()
{
    present(presentation(RepositoryPickerState::of(m_model.repositoryContext(), m_model.workspaceContext())));
}

void RepositoryPicker::choose(const std::optional<QString> &repositoryID)
{
    // This runs inside the triggered signal of a menu action, and the model may signal back before
    // it returns; rebuildMenu() defers deleting the old actions for that reason.
    m_model.selectRepository(repositoryID);
}

} // namespace corvane
