/*
 * Reads a repository's branches, folder levels, files and search results through one browser
 * endpoint, where the "action" query item picks the operation. Each coroutine builds its target
 * with the matching path function, packs its options, then awaits the client's typed get. Three of
 * them unwrap a list from a reply record; file returns the decoded record itself. The calls share
 * nothing but the client and need no particular order.
 */
#include "features/codebase/CodebaseBrowserService.h"

#include "core/APIClient.h"
#include "features/codebase/private/CodebaseBrowserReplies.h"

#include <QStringList>

#include <initializer_list>
#include <utility>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

namespace Caller {
// One label per coroutine, given to the client in GetOptions; keep them in step with the method
// names.
const QString branches = u"CodebaseBrowserService.branches"_s;
const QString tree = u"CodebaseBrowserService.tree"_s;
const QString file = u"CodebaseBrowserService.file"_s;
const QString search = u"CodebaseBrowserService.search"_s;
} // namespace Caller

// The name goes into the URL as it stands, so it must need no escaping; only the value is encoded.
struct QueryItem {
    QString name;
    QString value;
};

// Every value goes through queryValue, which fails for a value without a
// UTF-8 form rather than letting it in raw.
QString browserPath(std::initializer_list<QueryItem> items)
{
    QStringList parts;
    for (const QueryItem &item : items)
        parts.append(item.name + u'=' + APIClient::queryValue(item.value));
    // Items keep the order of the list, and join puts "&" only between them. The action "branches"
    // with repository "r1" gives "/api/v1/codebase/browser?action=branches&repositoryId=r1".
    return u"/api/v1/codebase/browser?"_s + parts.join(u'&');
}

// Sets what the four calls have in common. The reply limit keeps its default unless the caller
// changes it afterwards, as file does.
GetOptions options(std::optional<QString> workspaceId, const QString &caller, CancellationToken cancellation)
{
    return GetOptions{.workspaceId = std::move(workspaceId),
                      .caller = caller,
                      .cancellation = std::move(cancellation)};
}

} // namespace

CodebaseBrowserService::CodebaseBrowserService(APIClient &client) : m_client(client) {}

QString CodebaseBrowserService::branchesPath(const QString &repositoryId)
{
    return browserPath({{u"action"_s, u"branches"_s}, {u"repositoryId"_s, repositoryId}});
}

QString CodebaseBrowserService::treePath(const QString &repositoryId, const QString &branch, const QString &path)
{
    return browserPath(
        {{u"action"_s, u"tree"_s}, {u"repositoryId"_s, repositoryId}, {u"branch"_s, branch}, {u"path"_s, path}});
}

// Carries the same items as treePath; the action alone asks the service to read the path as a file
// instead of a folder.
QString CodebaseBrowserService::filePath(const QString &repositoryId, const QString &branch, const QString &path)
{
    return browserPath(
        {{u"action"_s, u"file"_s}, {u"repositoryId"_s, repositoryId}, {u"branch"_s, branch}, {u"path"_s, path}});
}

// Has "query" in place of "path", so a search cannot be narrowed to a folder through this request.
QString CodebaseBrowserService::searchPath(const QString &repositoryId, const QString &branch, const QString &query)
{
    return browserPath({{u"action"_s, u"search"_s},
                        {u"repositoryId"_s, repositoryId},
                        {u"branch"_s, branch},
                        {u"query"_s, query}});
}

QCoro::Task<CodebaseBrowserBranchList> CodebaseBrowserService::branches(QString repositoryId,
                                                                         std::optional<QString> workspaceId,
                                                                         CancellationToken cancellation)
{
    // Held in the coroutine frame, so the text stays alive while the get is suspended. A value
    // that cannot be encoded ends the call here, before any request is made.
    const QString path = branchesPath(repositoryId);
    GetOptions get = options(std::move(workspaceId), Caller::branches, std::move(cancellation));
    detail::CodebaseBrowserBranchesResponse reply =
        co_await m_client.get<detail::CodebaseBrowserBranchesResponse>(path, std::move(get));
    // The reply record is not used again, so its fields are moved out instead of copied.
    co_return CodebaseBrowserBranchList{.defaultBranch = std::move(reply.defaultBranch),
                                        .branches = std::move(reply.branches)};
}

QCoro::Task<QList<CodebaseBrowserTreeEntry>> CodebaseBrowserService::tree(QString repositoryId, QString branch,
                                                                          QString path,
                                                                          std::optional<QString> workspaceId,
                                                                          CancellationToken cancellation)
{
    const QString target = treePath(repositoryId, branch, path);
    GetOptions get = options(std::move(workspaceId), Caller::tree, std::move(cancellation));
    detail::CodebaseBrowserTreeResponse reply =
        co_await m_client.get<detail::CodebaseBrowserTreeResponse>(target, std::move(get));
    // A member of a local is not moved implicitly, so without std::move the whole list would be
    // copied. The entries keep the order of the reply; nothing is sorted or filtered.
    co_return std::move(reply.entries);
}

QCoro::Task<CodebaseBrowserFile> CodebaseBrowserService::file(QString repositoryId, QString branch, QString path,
                                                              std::optional<QString> workspaceId,
                                                              CancellationToken cancellation)
{
    const QString target = filePath(repositoryId, branch, path);
    GetOptions get = options(std::move(workspaceId), Caller::file, std::move(cancellation));
    // This reply carries the content of a file, so it gets its own limit in place of the default
    // that the list calls use. It must be set before the options are moved into the get.
    get.replyLimit = fileContentReplyLimit;
    co_return co_await m_client.get<CodebaseBrowserFile>(target, std::move(get));
}

QCoro::Task<QList<CodebaseBrowserSearchResult>> CodebaseBrowserService::search(QString repositoryId, QString branch,
                                                                               QString query,
                                                                               std::optional<QString> workspaceId,
                                                                               CancellationToken cancellation)
{
    // The query is sent as given, neither trimmed nor tested for being empty; a caller that wants
    // to avoid such requests has to filter first.
    const QString target = searchPath(repositoryId, branch, query);
    GetOptions get = options(std::move(workspaceId), Caller::search, std::move(cancellation));
    detail::CodebaseBrowserSearchResponse reply =
        co_await m_client.get<detail::CodebaseBrowserSearchResponse>(target, std::move(get));
    // An empty list is an ordinary result here and raises no error.
    co_return std::move(reply.results);
}

} // namespace corvane
