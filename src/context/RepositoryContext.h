#pragma once

#include "platform/Generation.h"
#include "records/RepositoryDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

class APIClient;
class UserDefaults;

// The current workspace's repositories and the repository filter every
// screen applies (one repository, or none for all), with a per-user and
// per-workspace offline snapshot. Lives on the main thread.
//
// A reply that comes back after a switch to another workspace, a reset() or
// a purgeCachedState() (sign-out) is dropped, and isLoading falls at that
// moment: it only ever tells of a load of the bound workspace.
//
// Holds the user defaults by reference: the application model (AppModel)
// owns them and this context and outlives it. The client handed to load()
// and refresh() must outlive the call; AppModel's does.
class RepositoryContext final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RepositoryContext)

public:
    static inline const QString cachedRepositoriesKeyPrefix = QStringLiteral("corvane.cachedRepositories");
    static inline const QString selectedRepositoryKeyPrefix = QStringLiteral("corvane.selectedRepositoryID");
    static inline const QString cachedRepositoryNameKeyPrefix = QStringLiteral("corvane.cachedRepositoryName");

    explicit RepositoryContext(UserDefaults &defaults, QObject *parent = nullptr);

    const QList<RepositoryDTO> &repositories() const { return m_repositories; }
    const std::optional<RepositoryDTO> &selectedRepository() const { return m_selectedRepository; }
    std::optional<QString> selectedRepositoryID() const;
    bool isAllRepositoriesSelected() const { return !m_selectedRepository; }
    bool isLoading() const { return m_isLoading; }
    bool hasLoaded() const { return m_hasLoaded; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &workspaceId() const { return m_workspaceId; }
    const std::optional<QString> &userID() const { return m_userID; }
    std::optional<QString> cachedRepositoryName() const;

    static QString cachedRepositoryNameKey(const QString &workspaceID, const std::optional<QString> &userID);
    // The candidate when listed, else the only repository, else none (all).
    static std::optional<QString> resolveSelection(const QList<RepositoryDTO> &repositories,
                                                   const std::optional<QString> &candidate);

    void restoreSnapshot(const std::optional<QString> &userID, const std::optional<QString> &workspaceID);
    // Never throw: a failure sets errorMessage.
    QCoro::Task<void> load(APIClient &client, QString workspaceID, std::optional<QString> userID = std::nullopt);
    QCoro::Task<void> refresh(APIClient &client, QString workspaceID, std::optional<QString> userID = std::nullopt);
    void persistSnapshot(const QString &workspaceID);
    void select(const std::optional<QString> &repositoryID);
    void reset();
    void purgeCachedState();

Q_SIGNALS:
    void repositoriesChanged();
    void selectedRepositoryChanged();
    void isLoadingChanged();
    void hasLoadedChanged();
    void errorMessageChanged();

private:
    void rememberUser(const std::optional<QString> &userID);
    void dropRepliesInFlight();
    void bindWorkspace(const QString &workspaceID);
    void removeKeysWithPrefix(const QString &prefix);
    void rememberSelection(const QString &workspaceID);
    void forgetSelection(const QString &workspaceID);
    QCoro::Task<void> fetchList(APIClient &client, QString workspaceID);
    void setRepositories(QList<RepositoryDTO> repositories);
    void setSelectedRepository(std::optional<RepositoryDTO> repository);
    void selectByID(const std::optional<QString> &repositoryID);
    void setIsLoading(bool loading);
    void setHasLoaded(bool loaded);
    void setErrorMessage(std::optional<QString> message);

    UserDefaults &m_defaults;
    QList<RepositoryDTO> m_repositories;
    std::optional<RepositoryDTO> m_selectedRepository;
    bool m_isLoading = false;
    bool m_hasLoaded = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_workspaceId;
    std::optional<QString> m_userID;
    // Advanced on every change of the bound workspace and at sign-out.
    Generation m_binding;
};

} // namespace corvane
