#pragma once

#include "core/APIClient.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// Where one kind of record lives on the service: the collection
// ("/api/v1/ideas"), its list filtered by one repository and each record
// by its id. The id enters the path as one encoded segment
// (APIClient::pathSegment, which refuses "", "." and ".." with
// APIError::invalidURL) and the repository as one query value
// (APIClient::queryValue), so neither can add a segment or a parameter.
struct RecordEndpoints {
    QString collection;
    // The query parameter of the list's repository filter.
    QString repositoryParameter;

    // The collection, or "<collection>?<parameter>=<encoded id>" for a
    // non-empty id (not trimmed).
    QString listPath(const std::optional<QString> &repositoryId) const;
    // "<collection>/<encoded id>".
    QString recordPath(const QString &id) const;
};

// Sends the delete of one record. A 2xx whose reply says "ok": false fails
// with `Error::refused(caller)` (a RefusedChangeError): the record may still
// be there, so the screen must not drop it. `Reply` decodes the reply's
// required "ok"; errors of the client reach the caller unchanged.
template <typename Error, JSONDecodable Reply>
QCoro::Task<void> deleteRecord(APIClient &client, QString path, QString caller)
{
    RequestOptions options{.caller = caller};
    const Reply reply = co_await client.delete_<Reply>(std::move(path), std::move(options));
    if (!reply.ok)
        throw Error::refused(std::move(caller));
}

} // namespace corvane
