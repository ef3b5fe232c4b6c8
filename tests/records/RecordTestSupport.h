#pragma once

#include "core/APIClient.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <ostream>

namespace corvane {

// Records print as their JSON in failure messages.
template <JSONRecord T>
void PrintTo(const T &record, std::ostream *out)
{
    *out << json::encode(record).toStdString();
}

} // namespace corvane

namespace corvane::testing {

inline QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(CORVANE_RECORD_FIXTURES "/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return file.readAll();
}

// A REST client against the loopback fake service; every reply it is given
// is decoded through the record codec.
class RecordReplies {
public:
    RecordReplies() : client(APIConfiguration::fromBaseURL(service.baseURL()), &network) {}

    template <typename T>
    T get(const QByteArray &body)
    {
        service.enqueue(FakeReply::json(200, body));
        return await(client.get<T>(QStringLiteral("/api/v1/tasks/task-42"), {.caller = QStringLiteral("Tests.get")}));
    }

    // The message of the decoding failure the client reports, or a test
    // failure when the reply decodes.
    template <typename T>
    QString decodingFailure(const QByteArray &body)
    {
        try {
            get<T>(body);
        } catch (const APIError &error) {
            EXPECT_EQ(error.kind(), APIError::Kind::decoding);
            return error.errorDescription();
        }
        ADD_FAILURE() << "the reply decoded";
        return {};
    }

    FakeService service;
    QNetworkAccessManager network;
    APIClient client;
};

} // namespace corvane::testing
