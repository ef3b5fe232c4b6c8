// The signed-in user's name and picture, the workspace's name, and putting
// off the workspace set-up.

#include "app/model/AppModel.h"

#include "app/model/AppIntegrations.h"
#include "context/WorkspaceContext.h"
#include "core/APIClient.h"
#include "platform/Fence.h"
#include "platform/UserDefaults.h"
#include "records/WorkspaceDTO.h"

namespace corvane {

namespace {
const QString profileNotConfigured = QStringLiteral("Profile settings are not configured.");
const QString emptyDisplayName = QStringLiteral("Enter the name you want Corvane to use.");
const QString workspaceNotConfigured = QStringLiteral("Workspace settings are not configured.");
const QString emptyWorkspaceName = QStringLiteral("Enter a workspace name.");
const QString workspaceNameNotSaved = QStringLiteral("The workspace name was not saved.");
const QString workspaceStillLoading = QStringLiteral("Your workspace is still loading. Try again.");

const QString profilePath = QStringLiteral("/api/account/profile");
const QString avatarPath = QStringLiteral("/api/account/profile/avatar");
} // namespace

// Both values come from the same reply and are set together; saveProfile() reads the second one
// right afterwards.
void AppModel::applyProfileReply(const UserProfileResponse &reply)
{
    setUserProfile(reply.profile);
    setNeedsProfile(reply.profile.needsDisplayName);
}

QCoro::Task<void> AppModel::saveProfile(QString displayName, bool continueOnboarding)
{
    if (!m_apiClient)
        throw APIError::configuration(profileNotConfigured);
    // The typed name is checked against the current profile before any request is sent. No result
    // means there is no usable name, and nothing reaches the server.
    const std::optional<UserProfileUpdate> update = UserProfileUpdate::fromTypedName(displayName, m_userProfile);
    if (!update)
        throw NativeAuthError(emptyDisplayName);

    // Must be taken before the request, so that it stands for the session the request was made in.
    const Fence fence(this, m_session);
    RequestOptions options{.caller = QStringLiteral("AppModel.saveProfile")};
    const UserProfileResponse reply = co_await m_apiClient->patchJSON<UserProfileResponse>(profilePath, *update,
                                                                                         std::move(options));
    // A reply after a sign-out is not this user's any more.
    if (!fence.holds())
        co_return;
    applyProfileReply(reply);
    // Reads the flag applyProfileReply() has just set. Onboarding goes on only if the server no
    // longer asks for a name, and the old set-up error is cleared before the workspace loads
    // again.
    if (continueOnboarding && !m_needsProfile) {
        m_contextLoad->setWorkspaceSetupError(std::nullopt);
        co_await m_contextLoad->loadWorkspaceContext(false);
    }
}

QCoro::Task<void> AppModel::saveProfileAvatar(QByteArray data, QString mimeType)
{
    if (!m_apiClient)
        throw APIError::configuration(profileNotConfigured);
    const Fence fence(this, m_session);
    // The file name is the same for every upload, whatever the picture's format; the format is
    // carried by mimeType.
    QList<APIClient::MultipartFile> files{APIClient::MultipartFile{.fieldName = QStringLiteral("file"),
                                                                   .filename = QStringLiteral("profile-photo.jpg"),
                                                                   .mimeType = std::move(mimeType),
                                                                   .data = std::move(data)}};
    RequestOptions options{.caller = QStringLiteral("AppModel.saveProfileAvatar")};
    const UserProfileResponse reply =
        co_await m_apiClient->uploadMultipart<UserProfileResponse>(avatarPath, {}, std::move(files), std::move(options));
    if (fence.holds())
        applyProfileReply(reply);
}

QCoro::Task<void> AppModel::removeProfileAvatar()
{
    if (!m_apiClient)
        throw APIError::configuration(profileNotConfigured);
    const Fence fence(this, m_session);
    RequestOptions options{.caller = QStringLiteral("AppModel.removeProfileAvatar")};
    // The reply to the removal is a whole profile, so it is applied in the same way as the reply
    // to a save.
    const UserProfileResponse reply = co_await m_apiClient->delete_<UserProfileResponse>(avatarPath, std::move(options));
    if (fence.holds())
        applyProfileReply(reply);
}

QCoro::Task<void> AppModel::refreshUserProfile()
{
    if (!m_apiClient)
        throw APIError::configuration(profileNotConfigured);
    const Fence fence(this, m_session);
    GetOptions options{.caller = QStringLiteral("AppModel.refreshUserProfile")};
    const UserProfileResponse reply = co_await m_apiClient->get<UserProfileResponse>(profilePath, std::move(options));
    // A reply that arrives for an ended session is dropped without an error, so returning normally
    // does not prove that the profile was updated.
    if (fence.holds())
        applyProfileReply(reply);
}

QCoro::Task<void> AppModel::saveWorkspaceName(QString name)
{
    // Copied before the wait: if the user selects another workspace meanwhile, the new name still
    // goes to the one the request was sent for.
    const std::optional<QString> workspaceID = m_workspaceContext->selectedWorkspaceID();
    if (!m_apiClient || !workspaceID)
        throw APIError::configuration(workspaceNotConfigured);
    const std::optional<WorkspaceNameUpdateRequest> request = WorkspaceNameUpdateRequest::fromTypedName(name);
    if (!request)
        throw APIError::configuration(emptyWorkspaceName);

    const Fence fence(this, m_session);
    // The id is one encoded path segment, whatever it holds.
    const QString path = QStringLiteral("/api/v1/workspaces/") + APIClient::pathSegment(*workspaceID);
    RequestOptions options{.caller = QStringLiteral("AppModel.saveWorkspaceName")};
    const WorkspaceNameUpdateResponse reply =
        co_await m_apiClient->patchJSON<WorkspaceNameUpdateResponse>(path, *request, std::move(options));
    // The name shown afterwards is the one in the reply, not the typed one. This check comes
    // before the fence, so a reply without a name throws even when the session has ended.
    const std::optional<QString> saved = reply.normalizedName();
    if (!saved)
        throw APIError::configuration(workspaceNameNotSaved);
    if (fence.holds())
        m_workspaceContext->applyRenamedWorkspace(*workspaceID, *saved);
}

void AppModel::deferWorkspaceSetup()
{
    // Done before the workspace is looked up, so the sign-in is cancelled even if the method then
    // stops because no workspace has loaded.
    if (m_integrationService)
        m_integrationService->cancelCodexLocalAuth();
    std::optional<QString> workspaceID = m_workspaceContext->selectedWorkspaceID();
    // With nothing selected the first workspace in the list stands in. An empty list leaves the id
    // unset, and onboarding stays open with an error.
    if (!workspaceID && !m_workspaceContext->workspaces().isEmpty())
        workspaceID = m_workspaceContext->workspaces().constFirst().id;
    if (!workspaceID) {
        m_contextLoad->setWorkspaceSetupError(workspaceStillLoading);
        return;
    }
    if (!m_workspaceContext->selectedWorkspaceID())
        m_workspaceContext->select(*workspaceID);
    // The mark is kept for each workspace: an id of "w1" gives a key ending in ".w1", so putting
    // off one set-up leaves the others as they were.
    m_environment.defaults.setValue(deferredWorkspaceSetupKeyPrefix + u'.' + *workspaceID, true);

    // The remaining errors and the GitHub attempt are cleared before onboarding is hidden, so none
    // of them is left over if it is shown again.
    m_contextLoad->setWorkspaceSetupError(std::nullopt);
    m_onboarding->setOnboardingGitHubConnectionError(std::nullopt);
    m_onboarding->setOnboardingChatGPTConnectionError(std::nullopt);
    m_gitHubConnection->endAttempt(true);
    m_onboarding->setShouldShowOnboarding(false);
}

} // namespace corvane
