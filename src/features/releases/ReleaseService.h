#pragma once

#include "platform/Cancellation.h"
#include "records/ReleaseBatchRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>


namespace corvane {

class APIClient;
class LocalReleaseResolver;

// The client of the service's release-batch endpoints: create a batch from
// tasks, read it again, ship it, have the service resolve its conflicts, or
// cancel it. Each operation is one request that answers with the batch as the
// service now sees it: no retry, no cache, nothing kept, so any number may run
// at once. The requests carry the session's current workspace and the
// client's default caller label. Every APIError of the client reaches the
// caller unchanged (a batch that does not decode is APIError::decoding).
//
// A release id is one path segment (APIClient::pathSegment): "/", "?" and
// "%" are encoded, so an id can never address another endpoint; an empty
// id, "." and ".." fail with APIError::invalidURL before anything is sent.
// Cancelling the token aborts the request with CancellationError.
//
// The resolver of a batch on this machine, when there is one, travels with
// the service to the sheets (the application model sets it); the service
// itself never uses it.
//
// Holds the client by reference: AppModel owns both and destroys this first.
class ReleaseService final {
public:
    explicit ReleaseService(APIClient &client);

    // None: batches are resolved by the service only. The resolver must
    // outlive every sheet, or be reset before it goes.
    void setLocalResolver(LocalReleaseResolver *resolver) { m_localResolver = resolver; }
    LocalReleaseResolver *localResolver() const { return m_localResolver; }

    // POST /api/v1/releases with {"taskIds": [...]}, ids in the order given.
    QCoro::Task<ReleaseBatchDTO> createRelease(QList<QString> taskIDs, CancellationToken cancellation = {});
    QCoro::Task<ReleaseBatchDTO> fetchRelease(QString releaseID, CancellationToken cancellation = {});
    // The actions post the body {}.
    QCoro::Task<ReleaseBatchDTO> shipRelease(QString releaseID, CancellationToken cancellation = {});
    QCoro::Task<ReleaseBatchDTO> resolveRelease(QString releaseID, CancellationToken cancellation = {});
    QCoro::Task<ReleaseBatchDTO> cancelRelease(QString releaseID, CancellationToken cancellation = {});

private:
    QCoro::Task<ReleaseBatchDTO> postAction(QString releaseID, QString action, CancellationToken cancellation);
    APIClient &m_client;
    LocalReleaseResolver *m_localResolver = nullptr;
};

} // namespace corvane
