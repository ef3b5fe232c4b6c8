// The Workspace page of the Settings screen: the selected workspace's name
// with an owner's rename, the user's role, the repository count and the
// card's error line.

#include "features/settings/SettingsScreenModel.h"

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "records/NameNormalization.h"
#include "records/WorkspaceDTO.h"

#include <QPointer>

#include <exception>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

// Passing this as the receiver ties each connection to the model's lifetime, so Qt drops them when
// either end is destroyed. Call it once per model: a second call would connect the signals again
// and each change would then be announced twice.
void SettingsScreenModel::observeWorkspacePage()
{
    // The page shows the contexts as they stand; only their changes say so.
    WorkspaceContext &workspaces = m_environment.workspaceContext;
    connect(&workspaces, &WorkspaceContext::selectedWorkspaceChanged, this, &SettingsScreenModel::workspacePageDidChange);
    connect(&workspaces, &WorkspaceContext::errorMessageChanged, this, &SettingsScreenModel::workspacePageDidChange);
    if (RepositoryContext *repositories = m_environment.repositoryContext) {
        connect(repositories, &RepositoryContext::repositoriesChanged, this,
                &SettingsScreenModel::workspacePageDidChange);
        connect(repositories, &RepositoryContext::errorMessageChanged, this,
                &SettingsScreenModel::workspacePageDidChange);
        connect(repositories, &RepositoryContext::isLoadingChanged, this,
                &SettingsScreenModel::workspacePageDidChange);
    }
}

// Context signals and the setters below meet here, so one change on this page raises the page's
// own signal first and the screen-wide one second.
void SettingsScreenModel::workspacePageDidChange()
{
    Q_EMIT workspacePageChanged();
    Q_EMIT changed();
}

void SettingsScreenModel::workspaceSetupErrorDidChange()
{
    workspacePageDidChange();
}

void SettingsScreenModel::setWorkspaceNameDraft(QString draft)
{
    if (m_workspaceNameDraft == draft)
        return;
    m_workspaceNameDraft = std::move(draft);
    workspacePageDidChange();
}

void SettingsScreenModel::setIsEditingWorkspaceName(bool editing)
{
    if (m_isEditingWorkspaceName == editing)
        return;
    m_isEditingWorkspaceName = editing;
    workspacePageDidChange();
}

void SettingsScreenModel::setIsSavingWorkspaceName(bool saving)
{
    if (m_isSavingWorkspaceName == saving)
        return;
    m_isSavingWorkspaceName = saving;
    workspacePageDidChange();
}

void SettingsScreenModel::setWorkspaceNameWarning(std::optional<QString> warning)
{
    if (m_workspaceNameWarning == warning)
        return;
    m_workspaceNameWarning = std::move(warning);
    workspacePageDidChange();
}

QString SettingsScreenModel::workspaceNameText() const
{
    const std::optional<WorkspaceDTO> &workspace = m_environment.workspaceContext.selectedWorkspace();
    return workspace ? workspace->name : notSelectedText;
}

bool SettingsScreenModel::canEditWorkspaceName() const
{
    const std::optional<WorkspaceDTO> &workspace = m_environment.workspaceContext.selectedWorkspace();
    return workspace && workspace->role == WorkspaceRole::owner;
}

QString SettingsScreenModel::workspaceRoleText() const
{
    const std::optional<WorkspaceDTO> &workspace = m_environment.workspaceContext.selectedWorkspace();
    // Two cases share the fallback text: no workspace is selected, or one is selected but carries
    // no role.
    if (!workspace || !workspace->role)
        return noRoleText;
    switch (*workspace->role) {
    case WorkspaceRole::owner:
        return ownerText;
    case WorkspaceRole::member:
        return memberText;
    }
    return noRoleText;
}

QString SettingsScreenModel::repositoryCountText() const
{
    const RepositoryContext *repositories = m_environment.repositoryContext;
    if (!repositories)
        return QString::number(0);
    // The loading text appears only while the list is still empty. A reload with 12 repositories
    // already listed keeps showing "12", and a missing context shows "0".
    if (repositories->isLoading() && repositories->repositories().isEmpty())
        return loadingRepositoriesText;
    return QString::number(repositories->repositories().size());
}

// The first error present wins: setup, then workspace context, then repository context. A
// repository error therefore stays hidden until the other two have cleared. The setup callback may
// be unset, so it is tested before it is called.
std::optional<QString> SettingsScreenModel::workspaceErrorLine() const
{
    if (m_environment.workspaceSetupError) {
        if (std::optional<QString> setupError = m_environment.workspaceSetupError())
            return setupError;
    }
    if (const std::optional<QString> &contextError = m_environment.workspaceContext.errorMessage())
        return contextError;
    if (const RepositoryContext *repositories = m_environment.repositoryContext)
        return repositories->errorMessage();
    return std::nullopt;
}

// This looks at the trimmed draft, so three spaces keep saving disabled. submitWorkspaceName()
// tests the normalized name instead and makes its own check for an empty result.
bool SettingsScreenModel::isWorkspaceNameSaveEnabled() const
{
    return !m_isSavingWorkspaceName && !m_workspaceNameDraft.trimmed().isEmpty();
}

QString SettingsScreenModel::normalizedName(const QString &text)
{
    // The namespace qualifier is required: an unqualified call would find this member first and
    // recurse without end.
    return corvane::normalizedName(text);
}

void SettingsScreenModel::beginWorkspaceNameEdit()
{
    const std::optional<WorkspaceDTO> &workspace = m_environment.workspaceContext.selectedWorkspace();
    // The draft and warning are reset before editing is switched on, so a listener that reacts to
    // the editing change already reads the current name and no stale warning.
    setWorkspaceNameDraft(workspace ? workspace->name : QString());
    setWorkspaceNameWarning(std::nullopt);
    setIsEditingWorkspaceName(true);
}

void SettingsScreenModel::cancelWorkspaceNameEdit()
{
    // A running save can't be cancelled from here; the editor stays open until renameWorkspace()
    // settles it. Otherwise the draft is left alone, since beginWorkspaceNameEdit() overwrites it.
    if (m_isSavingWorkspaceName)
        return;
    setWorkspaceNameWarning(std::nullopt);
    setIsEditingWorkspaceName(false);
}

void SettingsScreenModel::submitWorkspaceName()
{
    if (m_isSavingWorkspaceName)
        return;
    QString name = normalizedName(m_workspaceNameDraft);
    if (name.isEmpty()) {
        setWorkspaceNameWarning(enterWorkspaceName);
        return;
    }
    // Set before the coroutine is created, because a QCoro task runs at once up to its first
    // suspension. If the rename finished without suspending, setting the flag afterwards would
    // leave it stuck at true.
    setIsSavingWorkspaceName(true);
    setWorkspaceNameWarning(std::nullopt);
    // A rename outlives a switch of page or workspace; only the screen's end
    // stops it from writing.
    startScreenTask(renameWorkspace(std::move(name)), u"SettingsScreenModel.renameWorkspace"_s);
}

// The name is taken by value so that the coroutine frame owns it across the suspension. Failures
// are turned into a message inside the catch, and both outcomes then pass the same lifetime check
// before any state is written.
QCoro::Task<void> SettingsScreenModel::renameWorkspace(QString name)
{
    // The pointer lives in the coroutine frame, so it can still be read after the model is gone,
    // when it has become null. No member may be touched after the await until it has been checked.
    QPointer<SettingsScreenModel> self(this);
    std::optional<QString> failure;
    try {
        if (!m_environment.saveWorkspaceName)
            throw APIError::configuration(u"Workspace settings are not configured."_s);
        co_await m_environment.saveWorkspaceName(name);
    } catch (...) {
        failure = NativeActionMessageMapper::message(std::current_exception(), workspaceNameSaveFailed);
    }
    if (!self)
        co_return;
    if (failure) {
        // Editing stays on and the draft is kept, so the user can correct the name or try again.
        setWorkspaceNameWarning(std::move(failure));
        setIsSavingWorkspaceName(false);
        co_return;
    }
    // The selection is read again after the await, so the draft follows whichever workspace is
    // selected by then. The submitted name is used only when none is.
    const std::optional<WorkspaceDTO> &workspace = m_environment.workspaceContext.selectedWorkspace();
    setWorkspaceNameDraft(workspace ? workspace->name : name);
    setIsEditingWorkspaceName(false);
    setIsSavingWorkspaceName(false);
}

} // namespace corvane
