#pragma once

#include "records/RecordCodec.h"
#include "support/FakeService.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The service's replies around its records ({"ideas":[…]}, {"goal":{…}},
// {"error":"…"}), for the tests of the record services, their models and
// their screens.
namespace corvane::testing {

// A 200 reply with the records in an array under `key`.
template <typename Record>
FakeReply wrappedListReply(const QByteArray &key, const QList<Record> &records)
{
    return FakeReply::json(200, "{\"" + key + "\":" + json::encode(records) + "}");
}

// A 200 reply with one record under `key`.
template <typename Record>
FakeReply wrappedReply(const QByteArray &key, const Record &record)
{
    return FakeReply::json(200, "{\"" + key + "\":" + json::encode(record) + "}");
}

// A failure the service explains in its "error" sentence.
inline FakeReply serviceErrorReply(int status, const QByteArray &message)
{
    return FakeReply::json(status, "{\"error\":\"" + message + "\"}");
}

// The records' ids, in order.
template <typename Record>
QList<QString> idsOf(const QList<Record> &records)
{
    QList<QString> ids;
    for (const Record &record : records)
        ids.append(record.id);
    return ids;
}

} // namespace corvane::testing
