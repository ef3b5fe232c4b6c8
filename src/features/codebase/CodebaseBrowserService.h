#pragma once

#include "features/codebase/CodebaseBrowserRecords.h"
#include "platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

class APIClient;

// The read-only client of the repository browser: a repository's branches,
// one folder level, one file, and a file search, each one GET of
// "/api/v1/codebase/browser?" with its caller label
// ("CodebaseBrowserService.tree"). It keeps no state, no cache and no log,
// and never retries; every APIError of the client reaches the caller
// unchanged, and deciding whether a reply is still wanted is the caller's.
//
// Every query value is percent-encoded outside the unreserved set, the action
// word included, and nothing is trimmed; a value that has no UTF-8 form (an
// unpaired surrogate) fails the call with APIError::invalidURL before
// anything is sent, so no value can add a parameter. An absent workspace id
// leaves the session's current workspace. Cancelling the token aborts the
// request with CancellationError.
//
// Holds the client by reference: AppModel owns both and destroys this first.
class CodebaseBrowserService final {
public:
    explicit CodebaseBrowserService(APIClient &client);

    QCoro::Task<CodebaseBrowserBranchList> branches(QString repositoryId, std::optional<QString> workspaceId,
                                                     CancellationToken cancellation = {});
    // `path` empty: the repository root.
    QCoro::Task<QList<CodebaseBrowserTreeEntry>> tree(QString repositoryId, QString branch, QString path,
                                                      std::optional<QString> workspaceId,
                                                      CancellationToken cancellation = {});
    QCoro::Task<CodebaseBrowserFile> file(QString repositoryId, QString branch, QString path,
                                          std::optional<QString> workspaceId, CancellationToken cancellation = {});
    QCoro::Task<QList<CodebaseBrowserSearchResult>> search(QString repositoryId, QString branch, QString query,
                                                           std::optional<QString> workspaceId,
                                                           CancellationToken cancellation = {});

    // The endpoint paths with their queries; each throws APIError::invalidURL
    // for a value without a UTF-8 form.
    static QString branchesPath(const QString &repositoryId);
    static QString treePath(const QString &repositoryId, const QString &branch, const QString &path);
    static QString filePath(const QString &repositoryId, const QString &branch, const QString &path);
    static QString searchPath(const QString &repositoryId, const QString &branch, const QString &query);

private:
    APIClient &m_client;
};

} // namespace corvane
