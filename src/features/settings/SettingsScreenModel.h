#pragma once

#include "features/settings/SettingsSection.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"
#include "records/IntegrationKind.h"
#include "records/IntegrationRecords.h"
#include "records/NativeAIProviderRecords.h"
#include "records/NativeBillingRecords.h"
#include "records/PersonalRunnerFeatureFlags.h"
#include "records/UserProfileDTO.h"
#include "records/WorkspaceInvitationDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class APIClient;
class AppActivation;
class FileChooser;
class IntegrationService;
class RepositoryContext;
class UrlOpener;
class WorkspaceContext;
class WorkspaceMembersService;

// What the Settings screen takes of the application model. Every reference
// and pointer must outlive the screen (AppModel owns them all).
struct SettingsScreenEnvironment {
    // AppModel's REST client, asked at each use; null while the app
    // configuration is incomplete, and every billing operation then says so.
    std::function<APIClient *()> apiClient;
    WorkspaceContext &workspaceContext;
    // AppModel.integrationRefreshID, asked at each use; the screen hears of
    // a change through integrationRefreshIDDidChange().
    std::function<int()> integrationRefreshID;
    UrlOpener &urlOpener;
    // AppModel.integrationService, asked at each use; null (or an empty
    // function) while the app configuration is incomplete, and the
    // Integrations and AI Provider pages then say so and send nothing.
    std::function<IntegrationService *()> integrationService;
    // AppModel.reloadRepositories: after a disconnect the workspace's
    // repositories are read again. Never throws; empty: nothing to reload.
    std::function<QCoro::Task<void>()> reloadRepositories;
    // Announces that the app became active; null: never.
    AppActivation *activation = nullptr;
    // The personal-runner switch, asked each time the sidebar is built.
    std::function<bool()> isPersonalRunnerUIEnabled = PersonalRunnerFeatureFlags::isSettingsUIEnabled;
    // The payment confirmation's deadline and its waits between reads; a
    // wait must end with CancellationError once its token is cancelled.
    MonotonicClock monotonicClock = systemMonotonicClock();
    Sleeper sleep = sleepFor;

    // ---- the Workspace page
    // AppModel.repositoryContext: its count and its error; null counts as
    // no repositories and no error.
    RepositoryContext *repositoryContext = nullptr;
    // AppModel.workspaceSetupError, asked at each use; the screen hears of
    // a change through workspaceSetupErrorDidChange().
    std::function<std::optional<QString>()> workspaceSetupError;
    // AppModel.saveWorkspaceName; empty: renames fail as not configured.
    std::function<QCoro::Task<void>(QString name)> saveWorkspaceName;

    // ---- the Members page
    // AppModel.workspaceMembersService, asked at each use; null while the
    // app configuration is incomplete.
    std::function<WorkspaceMembersService *()> workspaceMembersService;

    // ---- the Account page: AppModel's profile and its operations
    // AppModel.userProfile, asked at each use; the screen hears of a change
    // through userProfileDidChange().
    std::function<std::optional<UserProfileDTO>()> userProfile;
    std::function<QCoro::Task<void>()> refreshUserProfile;
    std::function<QCoro::Task<void>(QString displayName, bool continueOnboarding)> saveProfile;
    std::function<QCoro::Task<void>(QByteArray data, QString mimeType)> saveProfileAvatar;
    std::function<QCoro::Task<void>()> removeProfileAvatar;
    std::function<QCoro::Task<void>()> signOut;
    // The panel "Upload photo" opens; null: the button does nothing.
    FileChooser *fileChooser = nullptr;
};

// Which of the two invitation changes a row's button asks for.
enum class InvitationMutation { resend, revoke };

// The six cloud model providers whose key the AI Provider page holds, in
// the page's (and the loads') order.
enum class SettingsAIProvider { openAI, openRouter, gemini, ollama, openCode, anthropic };
inline constexpr std::array<SettingsAIProvider, 6> settingsAIProviders{
    SettingsAIProvider::openAI,   SettingsAIProvider::openRouter, SettingsAIProvider::gemini,
    SettingsAIProvider::ollama,   SettingsAIProvider::openCode,   SettingsAIProvider::anthropic};

// The fixed texts of one provider's key card and of its failures.
struct SettingsAIProviderTexts {
    QString title;                 // "OpenAI (Your API Key)"
    QString description;
    QString connectedPlaceholder;  // the key field's, when a key is stored
    QString placeholder;           // the key field's otherwise
    QString loadFailed;            // "The OpenAI connection could not be loaded. Try again."
    QString saveFailed;
    QString removeFailed;
};

// One provider's card state: the key status as the service last reported
// it (none until a load, save or remove returns), the key field's text,
// the message line, and whether a save or remove runs.
struct SettingsAIProviderState {
    std::optional<NativeOpenAIConnection> connection;
    QString key;
    std::optional<QString> warning;
    bool isSaving = false;

    bool isConnected() const { return connection && connection->connected; }

    friend bool operator==(const SettingsAIProviderState &, const SettingsAIProviderState &) = default;
};

// The Settings screen without its widgets: the chosen section, the load key,
// the one section task per key, both observers, and the state and actions
// of the pages built so far (Integrations, AI Provider, Billing & plan;
// Appearance needs none here). The pages of later work (workspace, members,
// personal runner, account) have their place in loadSelectedSection() and
// their state beside the others.
//
// The section task starts with the screen and again whenever loadKey()
// changes ("<workspace id or none>:<integration refresh id>:<section>");
// the previous one is cancelled first, which aborts its request (the
// integration service's requests cannot be aborted: their replies are
// dropped instead). Each load records the key (and the workspace) when it
// starts and writes its reply only while its task is not cancelled and both
// still hold, so a late reply of another workspace or section is dropped;
// the provider loads keep a failure that comes back under the same key
// even after a cancellation. Work started through
// runIfBillingSelected() and by the page's buttons is not tied to the key:
// its loads follow the same rule.
//
// Lives on the main thread; every task resumes there. Tasks hold the screen
// through a QPointer and write nothing once it is gone; destroying the
// screen also cancels everything it started, which aborts the requests. No
// operation throws: failures become the page's warning sentence. Every
// change emits changed() after its own signal.
class SettingsScreenModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsScreenModel)

public:
    // ---- sentences shown to the user, as they stand
    static inline const QString billingUnavailable =
        QStringLiteral("Billing is unavailable until your account is ready.");
    static inline const QString planLoadFailed = QStringLiteral("Your plan could not be loaded. Try again.");
    static inline const QString portalURLUnavailable = QStringLiteral("Billing portal URL was unavailable.");
    static inline const QString portalFailed = QStringLiteral("Billing portal could not be opened. Try again.");
    static inline const QString subscriptionStillConfirming = QStringLiteral(
        "Payment received. Paddle is still confirming your Workspace subscription. Try again shortly.");
    static inline const QString personalRunnerNeedsSignIn =
        QStringLiteral("Personal Runner is available after signing in.");

    // ---- the billing page's fixed texts
    static inline const QString loadingPlanText = QStringLiteral("Loading plan…");
    static inline const QString planTitle = QStringLiteral("Corvane Cloud");
    static inline const QString planPrice = QStringLiteral("$12 / month");
    static inline const QString planInclusions = QStringLiteral(
        "10 cloud execution hours · 2 concurrent agent tasks per user · AI provider usage billed separately");
    static inline const QString renewsPrefix = QStringLiteral("Renews ");
    static inline const QString openingTitle = QStringLiteral("Opening…");
    static inline const QString manageSubscriptionTitle = QStringLiteral("Manage subscription");
    static inline const QString subscribeTitle = QStringLiteral("Subscribe to Corvane Cloud");
    static inline const QString cloudHoursTitle = QStringLiteral("Cloud hours remaining");
    static inline const QString cloudHoursNote =
        QStringLiteral("Queue time does not consume hours. No automatic overages.");

    // ---- Integrations: sentences and fixed texts
    static inline const QString integrationsUnavailable =
        QStringLiteral("Integrations are unavailable until the workspace is ready.");
    static inline const QString integrationStatusesLoadFailed =
        QStringLiteral("Integration statuses could not be loaded. Try again.");
    static inline const QString integrationsTitle = QStringLiteral("Integrations");
    static inline const QString loadingIntegrationsText = QStringLiteral("Loading integrations…");
    static inline const QString connectingLabel = QStringLiteral("Connecting…");
    static inline const QString disconnectingLabel = QStringLiteral("Disconnecting…");
    static inline const QString updatingLabel = QStringLiteral("Updating…");
    static inline const QString connectTitle = QStringLiteral("Connect");
    static inline const QString reconnectTitle = QStringLiteral("Reconnect");
    static inline const QString disconnectTitle = QStringLiteral("Disconnect");
    // "<title> setup is not available in the native app yet." and the two
    // fallbacks of a change, for a kind.
    static QString integrationSetupUnavailable(IntegrationKind kind);
    static QString integrationConnectFailed(IntegrationKind kind);
    static QString integrationDisconnectFailed(IntegrationKind kind);

    // ---- AI Provider: sentences and fixed texts
    static inline const QString aiProviderUnavailable =
        QStringLiteral("AI provider settings are unavailable until your account is ready.");
    static inline const QString aiProviderDescription = QStringLiteral(
        "Choose the provider used for managed Cloud Tasks. API keys are encrypted and never shown after saving.");
    static inline const QString checkingConnectionText = QStringLiteral("Checking connection…");
    static inline const QString connectedText = QStringLiteral("Connected");
    static inline const QString notConnectedText = QStringLiteral("Not connected");
    static inline const QString savedKeyPrefix = QStringLiteral("Saved key ");
    static inline const QString savingTitle = QStringLiteral("Saving…");
    static inline const QString replaceKeyTitle = QStringLiteral("Replace key");
    static inline const QString connectKeyTitle = QStringLiteral("Connect key");
    static inline const QString removeKeyTitle = QStringLiteral("Remove");
    static const SettingsAIProviderTexts &aiProviderTexts(SettingsAIProvider provider);

    // The payment confirmation reads the plan for this long, this far apart.
    static constexpr std::chrono::milliseconds confirmationWindow{20000};
    static constexpr std::chrono::milliseconds confirmationInterval{1500};

    // Starts the section task of the first section (Workspace: it loads
    // nothing) and the observers of the workspace and of app activation.
    explicit SettingsScreenModel(SettingsScreenEnvironment environment, QObject *parent = nullptr);
    ~SettingsScreenModel() override;

    // ---- the frame
    SettingsSection selectedSection() const { return m_selectedSection; }
    // Restarts the section task when the section really changes.
    void setSelectedSection(SettingsSection section);
    // The sidebar's sections; the personal-runner switch is read anew.
    QList<SettingsSection> visibleSections() const;
    QString loadKey() const;
    // Whether the task of the current key is still running.
    bool isSectionLoadRunning() const { return m_isSectionLoadRunning; }
    // Whether the app model has a REST client (the Personal Runner page
    // shows personalRunnerNeedsSignIn without one).
    bool hasAPIClient() const;

    // Starts the operation as a task of its own when Billing is the chosen
    // section, else does nothing; keeps no handle.
    void runIfBillingSelected(std::function<QCoro::Task<void>()> operation);

    // ---- observers, wired by the screen to AppModel's change signals
    // The integration refresh id changed: the key may have too.
    void integrationRefreshIDDidChange();
    // The billing-success link came back: confirms the payment when Billing
    // is shown, else does nothing.
    void billingRefreshIDDidChange();
    // The app became active: reloads the plan when Billing is shown. Called
    // by the activation observer, and by tests.
    void appDidBecomeActive();

    // ---- Integrations state
    // The GitHub records of the last load applied, in the service's order.
    const QList<NativeIntegrationStatusDTO> &integrations() const { return m_integrations; }
    const std::optional<QString> &integrationWarning() const { return m_integrationWarning; }
    bool isLoadingIntegrations() const { return m_isLoadingIntegrations; }
    CollectionLoadState integrationLoadState() const { return m_integrationLoadState; }
    // The kind whose connect or disconnect runs, none while none does.
    std::optional<IntegrationKind> mutatingIntegration() const { return m_mutatingIntegration; }
    const QString &integrationMutationLabel() const { return m_integrationMutationLabel; }

    // ---- what the Integrations page shows, from that state
    // "Loading integrations…" instead of the card: idle, or loading with
    // nothing to show yet.
    bool showsIntegrationsProgress() const;
    // The card's one row: the first GitHub record; none leaves it empty.
    std::optional<NativeIntegrationStatusDTO> gitHubIntegration() const;
    // Whether that row shows its spinner with integrationBusyText() instead
    // of its buttons.
    bool isIntegrationBusy(IntegrationKind kind) const { return m_mutatingIntegration == kind; }
    // integrationMutationLabel(), or "Updating…" when it is empty.
    QString integrationBusyText() const;
    // The row's caption: the account name when not empty, else the kind's
    // summary below one resource, else "3 connected resources".
    static QString integrationDetailLine(const NativeIntegrationStatusDTO &integration);
    // "Connected", "Needs attention", "Not connected".
    static QString integrationStatusText(IntegrationConnectionState state);

    // ---- Integrations actions; none throws
    // "Connect" and "Reconnect": asks for the kind's authorization page and
    // opens it through the UrlOpener; "Connecting…" until then.
    void connectIntegration(IntegrationKind kind);
    // "Disconnect" of a connected kind (anything else is ignored): DELETE,
    // then AppModel.reloadRepositories, then the statuses again;
    // "Disconnecting…" until all three have ended.
    void disconnectIntegration(IntegrationKind kind);
    // The warning card's Retry: loads the statuses again (the skip markers
    // stay as they are).
    void retryIntegrationStatuses();
    // Loads the statuses into integrations(). Without an integration
    // service: failed with integrationsUnavailable, nothing sent. A reply
    // for another key or workspace, or after the token is cancelled, is
    // dropped.
    QCoro::Task<void> loadIntegrationStatuses(CancellationToken cancellation = {});

    // ---- AI Provider state, per provider
    const SettingsAIProviderState &aiProviderState(SettingsAIProvider provider) const;
    // OpenAI's own load state; the other five have none.
    CollectionLoadState openAIConnectionLoadState() const { return m_openAIConnectionLoadState; }
    // The key field's text as the user types it (not trimmed).
    void setAIProviderKey(SettingsAIProvider provider, QString key);

    // ---- what a key card shows, from that state
    // "Checking connection…": OpenAI only, while its load runs and no
    // connection is known.
    bool showsOpenAIConnectionProgress() const;
    // "Saving…", "Replace key" or "Connect key".
    QString aiProviderPrimaryTitle(SettingsAIProvider provider) const;
    // Not while saving, nor while the key is blank once trimmed.
    bool isAIProviderPrimaryEnabled(SettingsAIProvider provider) const;
    // "Remove" is offered only on a connected card.
    bool showsAIProviderRemove(SettingsAIProvider provider) const { return aiProviderState(provider).isConnected(); }
    // "Saved key " and the hint, when the connection has a hint.
    std::optional<QString> aiProviderSavedKeyLine(SettingsAIProvider provider) const;
    QString aiProviderPlaceholder(SettingsAIProvider provider) const;
    QString aiProviderStatusText(SettingsAIProvider provider) const;

    // ---- AI Provider actions; none throws
    // Save the trimmed key, or remove the stored one, in a task of their own
    // that no section change cancels. Ignored while one of the provider's
    // runs, without an integration service, or (save) with a blank key. A
    // failed save empties the field; a failed remove keeps it.
    void saveAIProviderKey(SettingsAIProvider provider);
    void removeAIProviderKey(SettingsAIProvider provider);
    // The six loads together, each reaching the service before any answer
    // is awaited; ends when all six have. What the section task runs.
    QCoro::Task<void> loadAIProviderConnections(CancellationToken cancellation = {});
    // One provider's load.
    QCoro::Task<void> loadAIProviderConnection(SettingsAIProvider provider, CancellationToken cancellation = {});

    // ---- Billing & plan state
    const std::optional<NativeBillingPlanDTO> &billingPlan() const { return m_billingPlan; }
    CollectionLoadState billingLoadState() const { return m_billingLoadState; }
    const std::optional<QString> &billingWarning() const { return m_billingWarning; }
    bool showingUpgrade() const { return m_showingUpgrade; }
    void setShowingUpgrade(bool showing);
    bool isOpeningBillingPortal() const { return m_isOpeningBillingPortal; }
    bool isConfirmingBilling() const { return m_isConfirmingBilling; }

    // ---- what the billing page shows, from that state
    // The progress line "Loading plan…" instead of the plan: the first load.
    bool showsPlanProgress() const;
    // "Opening…", "Manage subscription" or "Subscribe to Corvane Cloud".
    QString billingActionTitle() const;
    bool isBillingActionEnabled() const { return !m_isOpeningBillingPortal; }
    // "Renews " and the abbreviated date in the locale, or none when the
    // plan has no renewal date that parses as a service timestamp.
    std::optional<QString> renewalText(const QLocale &locale = QLocale(),
                                       const QTimeZone &timeZone = QTimeZone::systemTimeZone()) const;
    // The cloud hours card's time, none without cloud hours.
    std::optional<QString> cloudHoursRemainingText() const;
    // "3h 20m": whole hours and minutes of the seconds, 0 for a negative
    // count.
    static QString remainingTimeText(qint64 seconds);
    static std::optional<QString> renewalText(const NativeBillingPlanDTO &plan, const QLocale &locale,
                                              const QTimeZone &timeZone);

    // ---- Billing & plan actions; none throws
    // The plan card's button: the portal when the subscription is active,
    // else the upgrade sheet.
    void pressBillingAction();
    // The warning card's Retry: a forced load of the plan.
    void retryBillingPlan();

    // Loads the plan into billingPlan. Without a client: failed with
    // billingUnavailable, nothing sent. With force false the load is skipped
    // while the plan of the selected workspace is loaded; a plan loaded for
    // another workspace does not count. Cancelling the token aborts the
    // request and drops its reply.
    QCoro::Task<void> loadBillingPlan(bool force, CancellationToken cancellation = {});
    // Asks for a portal session and opens its page; a second call while one
    // runs is ignored. An address that is no page address
    // (BillingService::isOpenablePageURL) or that the opener refuses fails
    // with portalURLUnavailable.
    QCoro::Task<void> openBillingPortal();
    // After a payment: reads the plan at once and then every 1.5 seconds
    // until it shows an active subscription or 20 seconds have passed, then
    // warns subscriptionStillConfirming. One at a time.
    QCoro::Task<void> confirmPaymentAfterCheckout();

    // ---- Workspace: fixed texts
    static inline const QString workspaceLabel = QStringLiteral("Workspace");
    static inline const QString notSelectedText = QStringLiteral("Not selected");
    static inline const QString editTitle = QStringLiteral("Edit");
    static inline const QString workspaceNamePlaceholder = QStringLiteral("Workspace name");
    static inline const QString cancelTitle = QStringLiteral("Cancel");
    static inline const QString saveTitle = QStringLiteral("Save");
    static inline const QString enterWorkspaceName = QStringLiteral("Enter a workspace name.");
    static inline const QString workspaceNameSaveFailed =
        QStringLiteral("Workspace name could not be saved. Try again.");
    static inline const QString roleLabel = QStringLiteral("Role");
    static inline const QString ownerText = QStringLiteral("Owner");
    static inline const QString memberText = QStringLiteral("Member");
    static inline const QString noRoleText = QStringLiteral("\u2014");
    static inline const QString repositoriesLabel = QStringLiteral("Repositories");
    static inline const QString loadingRepositoriesText = QStringLiteral("Loading\u2026");

    // ---- Workspace state
    const QString &workspaceNameDraft() const { return m_workspaceNameDraft; }
    // The name field's text as the user types it.
    void setWorkspaceNameDraft(QString draft);
    bool isEditingWorkspaceName() const { return m_isEditingWorkspaceName; }
    bool isSavingWorkspaceName() const { return m_isSavingWorkspaceName; }
    const std::optional<QString> &workspaceNameWarning() const { return m_workspaceNameWarning; }

    // ---- what the Workspace page shows, from that state and the app model
    // The selected workspace's name, or "Not selected".
    QString workspaceNameText() const;
    // "Edit" is offered: a workspace is selected and the user owns it.
    bool canEditWorkspaceName() const;
    // "Owner", "Member", or "—" without a workspace or a role.
    QString workspaceRoleText() const;
    // The number of repositories, "0" for none; "Loading…" while a list of
    // none is being read (a switch reads the new workspace's anew).
    QString repositoryCountText() const;
    // The card's last line: the set-up error, else the workspace context's
    // error, else the repository context's; none when all three are none.
    std::optional<QString> workspaceErrorLine() const;
    // Not while saving, nor while the draft is blank once trimmed.
    bool isWorkspaceNameSaveEnabled() const;
    // Every run of white space becomes one space, then both ends are
    // trimmed.
    static QString normalizedName(const QString &text);

    // ---- Workspace actions; none throws
    void beginWorkspaceNameEdit();
    void cancelWorkspaceNameEdit();
    // The Save button and Return in the field; an empty name warns
    // enterWorkspaceName and sends nothing.
    void submitWorkspaceName();
    // Awaits AppModel.saveWorkspaceName with the normalised name; the
    // outcome goes into the state.
    QCoro::Task<void> renameWorkspace(QString name);

    // ---- Members: sentences and fixed texts
    static inline const QString membersHeader = QStringLiteral("People with access to this workspace.");
    static inline const QString inviteMemberTitle = QStringLiteral("Invite member");
    static inline const QString loadingMembersText = QStringLiteral("Loading members…");
    static inline const QString membersUnavailable =
        QStringLiteral("Workspace members are unavailable until the workspace is ready.");
    static inline const QString membersLoadFailed = QStringLiteral("Workspace members could not be loaded. Try again.");
    static inline const QString membersInviteUnavailable = QStringLiteral("Workspace members are unavailable.");
    static inline const QString noActiveMembers = QStringLiteral("No active members found.");
    static inline const QString fallbackMemberName = QStringLiteral("Workspace member");
    static inline const QString noEmailText = QStringLiteral("No email available");
    static inline const QString moreMemberActions = QStringLiteral("More member actions");
    static inline const QString removeFromWorkspaceTitle = QStringLiteral("Remove from workspace");
    static inline const QString pendingInvitationsTitle = QStringLiteral("Pending invitations");
    static inline const QString expiredText = QStringLiteral("Expired");
    static inline const QString invitedText = QStringLiteral("Invited");
    static inline const QString resendTitle = QStringLiteral("Resend");
    static inline const QString removingLabel = QStringLiteral("Removing…");
    static inline const QString memberRemovalTitle = QStringLiteral("Remove member from workspace?");
    static inline const QString resendFailed = QStringLiteral("The invitation could not be resent. Try again.");
    static inline const QString revokeFailed = QStringLiteral("The invitation could not be canceled. Try again.");
    static inline const QString removeFailed = QStringLiteral("The member could not be removed. Try again.");

    // ---- Members state
    const QList<WorkspaceMemberDTO> &members() const { return m_members; }
    const QList<WorkspaceInvitationDTO> &invitations() const { return m_invitations; }
    CollectionLoadState memberLoadState() const { return m_memberLoadState; }
    const std::optional<QString> &memberWarning() const { return m_memberWarning; }
    const std::optional<QString> &memberMutationError() const { return m_memberMutationError; }
    const std::optional<QString> &memberMutationID() const { return m_memberMutationID; }
    const QString &memberMutationLabel() const { return m_memberMutationLabel; }
    const std::optional<WorkspaceMemberDTO> &memberRemovalTarget() const { return m_memberRemovalTarget; }
    bool showingMemberRemovalConfirmation() const { return m_showingMemberRemovalConfirmation; }
    void setShowingMemberRemovalConfirmation(bool showing);
    bool showingInviteTeammate() const { return m_showingInviteTeammate; }
    void setShowingInviteTeammate(bool showing);
    const std::optional<QString> &loadedMembersWorkspaceID() const { return m_loadedMembersWorkspaceID; }

    // ---- what the Members page shows, from that state
    // Pending and expired invitations, in list order.
    QList<WorkspaceInvitationDTO> openInvitations() const;
    // The selected workspace's role is owner.
    bool isWorkspaceOwner() const;
    // "Invite member": an owner whose loaded plan is "team".
    bool showsInviteMember() const;
    // The row's menu: an owner, and the row's member has role member.
    bool offersRemoval(const WorkspaceMemberDTO &member) const;
    // "Loading members…" instead of the list: idle, or loading with no
    // members yet.
    bool showsMembersProgress() const;
    // Whether the row of this user id or invitation id shows its progress
    // (memberMutationLabel()) instead of its actions.
    bool isMemberRowBusy(const QString &id) const;
    // The failure card's sentence: memberWarning, or membersLoadFailed.
    QString memberFailureText() const;
    // The display name (even empty), else the e-mail, else "Workspace member".
    static QString memberName(const WorkspaceMemberDTO &member);
    // The removal dialog's message: the display name, else the e-mail,
    // else "This member", and what the removal means.
    static QString memberRemovalMessage(const WorkspaceMemberDTO &member);

    // ---- Members actions
    // Loads members and invitations of the selected workspace. Never throws.
    QCoro::Task<void> loadMembers(CancellationToken cancellation = {});
    // The failure card's Retry: loadMembers in a task of its own.
    void retryMembers();
    // The invite sheet's onInvite: sends the invitation as typed and then
    // reloads. Throws what the service answered, or APIError.configuration
    // with membersInviteUnavailable without a workspace or members service.
    QCoro::Task<void> inviteTeammate(QString email);
    // The invite sheet's onUpgrade: closes it and asks for the upgrade
    // sheet.
    void inviteUpgrade();
    // The row menu's "Remove from workspace": names the member and presents
    // the dialog; nothing is sent.
    void askToRemoveMember(const WorkspaceMemberDTO &member);
    // The dialog's two buttons; both close it.
    void confirmMemberRemoval();
    void cancelMemberRemoval();
    // Starts a removal and returns at once; silent without its
    // preconditions.
    void removeMember(const WorkspaceMemberDTO &member);
    // Resend or Cancel of an invitation row; starts it and returns at once.
    void startInvitationMutation(const WorkspaceInvitationDTO &invitation, InvitationMutation mutation);

    // ---- Account: sentences and fixed texts
    static inline const QString yourProfileTitle = QStringLiteral("Your profile");
    static inline const QString emailUnavailable = QStringLiteral("Email unavailable");
    static inline const QString loadingProfileText = QStringLiteral("Loading profile…");
    static inline const QString nameFieldTitle = QStringLiteral("Name");
    static inline const QString changePhotoTooltip = QStringLiteral("Change profile photo");
    static inline const QString uploadPhotoTitle = QStringLiteral("Upload photo");
    static inline const QString removePhotoTitle = QStringLiteral("Remove photo");
    static inline const QString signOutTitle = QStringLiteral("Sign out");
    static inline const QString signingOutTitle = QStringLiteral("Signing out…");
    static inline const QString profileLoadFailed = QStringLiteral("Your profile could not be loaded. Try again.");
    static inline const QString enterProfileName = QStringLiteral("Enter the name you want Corvane to use.");
    static inline const QString profileSaveFailed = QStringLiteral("Profile could not be saved. Try again.");
    static inline const QString photoNotPrepared = QStringLiteral("That image could not be prepared. Try a JPG or PNG.");
    static inline const QString photoSaveFailed = QStringLiteral("Profile photo could not be saved. Try again.");
    static inline const QString photoRemoveFailed = QStringLiteral("Profile photo could not be removed. Try again.");
    static inline const QString signOutFailed = QStringLiteral("Sign out could not be completed. Try again.");

    // ---- Account state
    const QString &profileName() const { return m_profileName; }
    // The name field's text as the user types it.
    void setProfileName(QString name);
    bool isEditingProfile() const { return m_isEditingProfile; }
    CollectionLoadState profileLoadState() const { return m_profileLoadState; }
    const std::optional<QString> &profileWarning() const { return m_profileWarning; }
    bool isSavingProfile() const { return m_isSavingProfile; }
    bool isSavingProfilePhoto() const { return m_isSavingProfilePhoto; }
    // A chosen photo is being read and re-encoded, off the main thread.
    bool isPreparingProfilePhoto() const { return m_isPreparingProfilePhoto; }
    bool isProfileAvatarMenuPresented() const { return m_isProfileAvatarMenuPresented; }
    void setProfileAvatarMenuPresented(bool presented);
    bool isSigningOut() const { return m_isSigningOut; }
    const std::optional<QString> &signOutWarning() const { return m_signOutWarning; }

    // ---- what the Account page shows, from that state and the profile
    std::optional<UserProfileDTO> userProfile() const;
    // The trimmed display name, or "Your profile".
    QString profileTitle() const;
    // profileName with white-space runs made one space, trimmed.
    QString normalizedProfileName() const;
    bool isProfileNameChanged() const;
    // The name the avatar's initials come from: the title, else the e-mail,
    // else "?".
    QString profileAvatarName() const;
    // The e-mail, or "Email unavailable".
    QString profileEmailLine() const;
    // "Loading profile…" instead of the card: idle or loading, no profile.
    bool showsProfileProgress() const;
    bool isProfileSaveEnabled() const;
    // The avatar button: not while a photo is prepared, saved or removed.
    bool isAvatarButtonEnabled() const;
    // "Remove photo": the profile has an avatar address, even an empty one.
    bool showsRemovePhoto() const;
    // The warning card is busy while a load or a name save runs.
    bool isProfileWarningBusy() const;

    // ---- Account actions; none throws
    // Shows the held profile, or fetches it.
    QCoro::Task<void> loadProfile(CancellationToken cancellation = {});
    // The warning card's Retry: loadProfile in a task of its own.
    void retryProfile();
    void beginProfileEdit();
    void cancelProfileEdit();
    // The Save button and Return in the field.
    void saveProfileName();
    // "Upload photo": closes the menu, asks the file chooser for a photo and
    // prepares it; a cancelled panel changes nothing else.
    void chooseProfilePhoto();
    // Reads and re-encodes the file off the main thread, then uploads it;
    // a file that cannot be prepared warns photoNotPrepared and sends
    // nothing.
    QCoro::Task<void> prepareProfilePhoto(QString path);
    QCoro::Task<void> uploadProfilePhoto(QByteArray jpeg);
    // "Remove photo": closes the menu and removes the photo, no question
    // asked.
    void removeProfilePhoto();
    void performSignOut();

    // ---- observers, wired by the screen to AppModel's change signals
    // AppModel.workspaceSetupError changed.
    void workspaceSetupErrorDidChange();
    // AppModel.userProfile changed.
    void userProfileDidChange();
    // AppModel.workspaceChanged: the session names another workspace, the
    // contexts are told next. What was shown of the workspace left (its
    // members and invitations, integrations, plan, name draft) goes, the
    // running section load is cancelled and its reply dropped, and the
    // section is loaded again for the workspace selected by the next turn of
    // the event loop. The section and the account's drafts stay.
    void workspaceDidChange();

Q_SIGNALS:
    void changed();
    void selectedSectionChanged();
    // mutatingIntegration() or integrationMutationLabel().
    void integrationMutationChanged();
    void aiProviderStateChanged(corvane::SettingsAIProvider provider);
    void openAIConnectionLoadStateChanged();
    void showingUpgradeChanged();
    // Anything the Workspace, Members or Account page shows.
    void workspacePageChanged();
    void membersPageChanged();
    void accountPageChanged();

private:
    std::optional<QString> selectedWorkspaceID() const;
    APIClient *apiClient() const;

    // Cancels the running section task when the key changed, and starts the
    // task of the new key.
    void restartSectionTaskIfKeyChanged();
    void startSectionTask();
    QCoro::Task<void> runSectionTask(CancellationToken token, quint64 run);
    QCoro::Task<void> loadSelectedSection(CancellationToken token);
    // Starts a task that no key owns; the screen's own token ends it with
    // the screen.
    void startScreenTask(QCoro::Task<void> task, QString operation);
    QCoro::Task<void> confirmSubscriptionPayment();
    QCoro::Task<void> loadSelectedIntegrations(CancellationToken token);
    QCoro::Task<void> beginIntegrationConnection(IntegrationKind kind);
    QCoro::Task<void> performIntegrationDisconnect(IntegrationKind kind);
    IntegrationService *integrationService() const;
    QCoro::Task<void> saveAIProviderKeyTask(SettingsAIProvider provider, QString key);
    QCoro::Task<void> removeAIProviderKeyTask(SettingsAIProvider provider);

    void setIntegrations(QList<NativeIntegrationStatusDTO> integrations);
    void setIntegrationWarning(std::optional<QString> warning);
    void setIsLoadingIntegrations(bool loading);
    void setIntegrationLoadState(CollectionLoadState state);
    void setIntegrationMutation(std::optional<IntegrationKind> kind, QString label);
    SettingsAIProviderState &aiProviderSlot(SettingsAIProvider provider);
    void setAIProviderState(SettingsAIProvider provider, SettingsAIProviderState state);
    void setOpenAIConnectionLoadState(CollectionLoadState state);

    void setIsSectionLoadRunning(bool running);
    void setBillingPlan(std::optional<NativeBillingPlanDTO> plan);
    void setBillingLoadState(CollectionLoadState state);
    void setBillingWarning(std::optional<QString> warning);
    void setIsOpeningBillingPortal(bool opening);
    void setIsConfirmingBilling(bool confirming);

    // ---- private: Workspace
    // Connects the contexts the page shows; called once by the constructor.
    void observeWorkspacePage();
    void workspacePageDidChange();
    void setIsEditingWorkspaceName(bool editing);
    void setIsSavingWorkspaceName(bool saving);
    void setWorkspaceNameWarning(std::optional<QString> warning);

    // ---- private: Members
    WorkspaceMembersService *workspaceMembersService() const;
    // The section task's branch: loads unless this workspace's members are
    // already loaded, then the plan.
    QCoro::Task<void> loadSelectedMembers(CancellationToken token);
    QCoro::Task<void> performMemberRemoval(QString workspaceID, QString userID);
    QCoro::Task<void> performInvitationMutation(QString workspaceID, QString invitationID,
                                                InvitationMutation mutation);
    // Marks a mutation of this id as started, and as ended.
    void beginMemberMutation(const QString &id, QString label);
    void endMemberMutation(const QString &id);
    void membersPageDidChange();

    // ---- private: Account
    void accountPageDidChange();
    // The closing step of a load: a load still "loading" under its key
    // becomes a failure, so the page never waits for a dropped reply.
    void finishProfileLoad(const QString &key);
    QCoro::Task<void> saveProfileNameTask(QString name);
    QCoro::Task<void> removeProfilePhotoTask();
    QCoro::Task<void> signOutTask();
    void setProfileLoadState(CollectionLoadState state);
    void setProfileWarning(std::optional<QString> warning);
    void setIsEditingProfile(bool editing);
    void setIsSavingProfile(bool saving);
    void setIsSavingProfilePhoto(bool saving);
    void setIsPreparingProfilePhoto(bool preparing);
    void setIsSigningOut(bool signingOut);
    void setSignOutWarning(std::optional<QString> warning);

    SettingsScreenEnvironment m_environment;
    // Cancelled (after the screen is gone) when the screen is destroyed.
    CancellationToken m_screenToken = CancellationToken::create();

    // ---- the frame
    SettingsSection m_selectedSection = SettingsSection::workspace;
    std::optional<QString> m_sectionTaskKey;
    CancellationToken m_sectionToken;
    quint64 m_sectionRun = 0;
    bool m_isSectionLoadRunning = false;

    // ---- Integrations
    QList<NativeIntegrationStatusDTO> m_integrations;
    std::optional<QString> m_integrationWarning;
    bool m_isLoadingIntegrations = false;
    CollectionLoadState m_integrationLoadState = CollectionLoadState::idle;
    std::optional<IntegrationKind> m_mutatingIntegration;
    QString m_integrationMutationLabel;
    // What the last applied load of the section task was started for; a
    // visit under the same two values after it loaded sends nothing.
    std::optional<QString> m_loadedIntegrationsWorkspaceID;
    std::optional<int> m_loadedIntegrationsRefreshID;

    // ---- AI Provider, in settingsAIProviders order
    std::array<SettingsAIProviderState, 6> m_aiProviders{};
    CollectionLoadState m_openAIConnectionLoadState = CollectionLoadState::idle;

    // ---- Billing & plan
    std::optional<NativeBillingPlanDTO> m_billingPlan;
    // The workspace selected when the shown plan's load started.
    std::optional<QString> m_billingPlanWorkspaceID;
    CollectionLoadState m_billingLoadState = CollectionLoadState::idle;
    std::optional<QString> m_billingWarning;
    bool m_showingUpgrade = false;
    bool m_isOpeningBillingPortal = false;
    bool m_isConfirmingBilling = false;

    // ---- Workspace
    QString m_workspaceNameDraft;
    bool m_isEditingWorkspaceName = false;
    bool m_isSavingWorkspaceName = false;
    std::optional<QString> m_workspaceNameWarning;

    // ---- Members
    QList<WorkspaceMemberDTO> m_members;
    QList<WorkspaceInvitationDTO> m_invitations;
    CollectionLoadState m_memberLoadState = CollectionLoadState::idle;
    std::optional<QString> m_memberWarning;
    std::optional<QString> m_memberMutationError;
    std::optional<QString> m_memberMutationID;
    QString m_memberMutationLabel = updatingLabel;
    std::optional<WorkspaceMemberDTO> m_memberRemovalTarget;
    bool m_showingMemberRemovalConfirmation = false;
    bool m_showingInviteTeammate = false;
    std::optional<QString> m_loadedMembersWorkspaceID;
    // The ids whose mutation is still running, the one in m_memberMutationID
    // among them.
    QSet<QString> m_runningMemberMutations;

    // ---- Account
    QString m_profileName;
    bool m_isEditingProfile = false;
    CollectionLoadState m_profileLoadState = CollectionLoadState::idle;
    std::optional<QString> m_profileWarning;
    bool m_isSavingProfile = false;
    bool m_isSavingProfilePhoto = false;
    bool m_isPreparingProfilePhoto = false;
    bool m_isProfileAvatarMenuPresented = false;
    bool m_isSigningOut = false;
    std::optional<QString> m_signOutWarning;
};

} // namespace corvane
