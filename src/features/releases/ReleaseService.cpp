/*
 * Builds the requests of the release batches and decodes each reply into a ReleaseBatchDTO through
 * the shared APIClient. Create posts the task ids, fetch is a GET on the batch's own path, and
 * ship, resolve and cancel meet in postAction, where they differ by the last path segment. The
 * arguments come by value, so they live in the coroutine's frame while a request is under way.
 */
#include "features/releases/ReleaseService.h"

#include "core/APIClient.h"

#include <utility>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

// The body of the batch actions: the empty object, never an empty body.
struct EmptyRequest {
    static constexpr auto jsonFields() { return std::tuple{}; }
};

// For the id "r1" this gives /api/v1/releases/r1, and with the action "ship"
// /api/v1/releases/r1/ship. Just the id is encoded, so an action must be a plain segment, as the
// literals below are.
QString releasePath(const QString &releaseID, const QString &action = {})
{
    QString path = u"/api/v1/releases/"_s + APIClient::pathSegment(releaseID);
    if (!action.isEmpty())
        path += u'/' + action;
    return path;
}

} // namespace

ReleaseService::ReleaseService(APIClient &client) : m_client(client) {}

QCoro::Task<ReleaseBatchDTO> ReleaseService::createRelease(QList<QString> taskIDs, CancellationToken cancellation)
{
    const ReleaseBatchCreateRequest body{.taskIDs = std::move(taskIDs)};
    RequestOptions options{.cancellation = std::move(cancellation)};
    co_return co_await m_client.postJSON<ReleaseBatchDTO>(u"/api/v1/releases"_s, body, std::move(options));
}

QCoro::Task<ReleaseBatchDTO> ReleaseService::fetchRelease(QString releaseID, CancellationToken cancellation)
{
    const QString path = releasePath(releaseID);
    GetOptions options{.cancellation = std::move(cancellation)};
    co_return co_await m_client.get<ReleaseBatchDTO>(path, std::move(options));
}

QCoro::Task<ReleaseBatchDTO> ReleaseService::shipRelease(QString releaseID, CancellationToken cancellation)
{
    // No coroutine of its own: the arguments move into postAction's frame, whose task goes
    // straight to the caller.
    return postAction(std::move(releaseID), u"ship"_s, std::move(cancellation));
}

QCoro::Task<ReleaseBatchDTO> ReleaseService::resolveRelease(QString releaseID, CancellationToken cancellation)
{
    return postAction(std::move(releaseID), u"resolve"_s, std::move(cancellation));
}

QCoro::Task<ReleaseBatchDTO> ReleaseService::cancelRelease(QString releaseID, CancellationToken cancellation)
{
    return postAction(std::move(releaseID), u"cancel"_s, std::move(cancellation));
}

QCoro::Task<ReleaseBatchDTO> ReleaseService::postAction(QString releaseID, QString action,
                                                        CancellationToken cancellation)
{
    const QString path = releasePath(releaseID, action);
    const EmptyRequest body;
    RequestOptions options{.cancellation = std::move(cancellation)};
    co_return co_await m_client.postJSON<ReleaseBatchDTO>(path, body, std::move(options));
}

} // namespace corvane
