#pragma once

#include "platform/Generation.h"
#include "records/WorkspaceDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

class APIClient;
class UserDefaults;

// The signed-in user's workspaces, the selected one and its set-up state,
// with a per-user offline snapshot in the user defaults so the shell can
// draw the last known workspaces before the service answers. Lives on the
// main thread.
//
// A reply that comes back after a sign-out (reset() or clearSnapshot()) is
// dropped, and so is a set-up reply that comes back after a switch to
// another workspace: nothing of it reaches the state or the stored keys.
//
// Holds the user defaults by reference: the application model (AppModel)
// owns them and this context and outlives it. The client handed to load()
// and loadSetup() must outlive the call; AppModel's does.
class WorkspaceContext final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WorkspaceContext)

public:
    static inline const QString selectedWorkspaceKeyPrefix = QStringLiteral("corvane.selectedWorkspaceID");
    static inline const QString cachedWorkspacesKeyPrefix = QStringLiteral("corvane.cachedWorkspaces");
    static inline const QString cachedWorkspaceNameKeyPrefix = QStringLiteral("corvane.cachedWorkspaceName");

    explicit WorkspaceContext(UserDefaults &defaults, QObject *parent = nullptr);

    const QList<WorkspaceDTO> &workspaces() const { return m_workspaces; }
    const std::optional<WorkspaceDTO> &selectedWorkspace() const { return m_selectedWorkspace; }
    std::optional<QString> selectedWorkspaceID() const;
    const std::optional<WorkspaceSetupState> &setupState() const { return m_setupState; }
    const std::optional<QString> &setupStateError() const { return m_setupStateError; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &cachedUserID() const { return m_cachedUserID; }
    std::optional<QString> cachedWorkspaceName() const;

    static bool isOwnerOrUnknownRole(const std::optional<WorkspaceDTO> &workspace);
    static bool hasNoWorkspaces(const QList<WorkspaceDTO> &workspaces) { return workspaces.isEmpty(); }
    // The candidate when it is listed, else the first workspace, else none.
    static std::optional<QString> resolveSelection(const QList<WorkspaceDTO> &workspaces,
                                                   const std::optional<QString> &candidate);

    void restoreSnapshot(const std::optional<QString> &userID);
    // Fetches the list (retrying a 503 twice), chooses the selection and
    // persists it. Never throws: a failure sets errorMessage and gives false;
    // a reply dropped after a sign-out gives false and changes nothing.
    QCoro::Task<bool> load(APIClient &client, std::optional<QString> userID = std::nullopt,
                           std::optional<QString> preferredWorkspaceID = std::nullopt);
    void persistSnapshot(const std::optional<QString> &userID);
    void select(const QString &workspaceID, const std::optional<QString> &userID = std::nullopt);
    void applyRenamedWorkspace(const QString &workspaceID, const QString &name);
    // Fetches one workspace's set-up state; rethrows its failure after
    // setting setupStateError. After a switch or a sign-out the reply (or
    // failure) still reaches the caller but leaves the set-up fields alone.
    QCoro::Task<WorkspaceSetupDTO> loadSetup(APIClient &client, QString workspaceID);
    void reset();
    void clearSnapshot();

Q_SIGNALS:
    void workspacesChanged();
    void selectedWorkspaceChanged();
    void isLoadingChanged();
    void errorMessageChanged();

private:
    QString userPart(const std::optional<QString> &userID) const;
    void rememberUser(const std::optional<QString> &userID);
    void setWorkspaces(QList<WorkspaceDTO> workspaces);
    void setSelectedWorkspace(std::optional<WorkspaceDTO> workspace);
    void setSetupState(std::optional<WorkspaceSetupState> state);
    void setSetupStateError(std::optional<QString> error);
    void setIsLoading(bool loading);
    void setErrorMessage(std::optional<QString> message);
    void selectByID(const std::optional<QString> &workspaceID);

    UserDefaults &m_defaults;
    QList<WorkspaceDTO> m_workspaces;
    std::optional<WorkspaceDTO> m_selectedWorkspace;
    std::optional<WorkspaceSetupState> m_setupState;
    std::optional<QString> m_setupStateError;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_cachedUserID;
    // Advanced at sign-out (reset, clearSnapshot): guards every reply.
    Generation m_signIn;
    // Advanced whenever another workspace becomes selected: guards set-up
    // replies.
    Generation m_selection;
};

} // namespace corvane
