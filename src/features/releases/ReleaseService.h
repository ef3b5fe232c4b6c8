#pragma once

#include "platform/Cancellation.h"
#include "records/ReleaseBatchRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace corvane {

class APIClient;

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
// Two hooks tie the batches to the work on this machine without this class
// knowing it: one observer sees every batch an answer brings (before its
// caller does), and the open sheets offer to show the sentence of a local
// resolution of their batch that could not start.
//
// Holds the client by reference: AppModel owns both and destroys this first.
class ReleaseService final {
public:
    using BatchObserver = std::function<void(const ReleaseBatchDTO &)>;
    // Shows the sentence when it holds the release; false otherwise.
    using FailureDisplay = std::function<bool(const QString &releaseID, const QString &sentence)>;

    explicit ReleaseService(APIClient &client);

    // The one observer; an empty function removes it.
    void setBatchObserver(BatchObserver observer) { m_batchObserver = std::move(observer); }
    // Returns the display's key for removeFailureDisplay.
    int addFailureDisplay(FailureDisplay display);
    void removeFailureDisplay(int key);
    // Offers the sentence to the displays, newest first, until one shows it;
    // false when none did.
    bool showLocalResolutionFailure(const QString &releaseID, const QString &sentence) const;

    // POST /api/v1/releases with {"taskIds": [...]}, ids in the order given.
    QCoro::Task<ReleaseBatchDTO> createRelease(QList<QString> taskIDs, CancellationToken cancellation = {});
    QCoro::Task<ReleaseBatchDTO> fetchRelease(QString releaseID, CancellationToken cancellation = {});
    // The actions post the body {}.
    QCoro::Task<ReleaseBatchDTO> shipRelease(QString releaseID, CancellationToken cancellation = {});
    QCoro::Task<ReleaseBatchDTO> resolveRelease(QString releaseID, CancellationToken cancellation = {});
    QCoro::Task<ReleaseBatchDTO> cancelRelease(QString releaseID, CancellationToken cancellation = {});

private:
    QCoro::Task<ReleaseBatchDTO> postAction(QString releaseID, QString action, CancellationToken cancellation);
    // Hands the answer to the observer, then returns it.
    ReleaseBatchDTO observed(ReleaseBatchDTO batch) const;

    APIClient &m_client;
    BatchObserver m_batchObserver;
    QList<std::pair<int, FailureDisplay>> m_failureDisplays;
    int m_nextDisplayKey = 0;
};

} // namespace corvane
