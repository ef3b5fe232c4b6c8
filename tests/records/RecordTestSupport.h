#pragma once

#include "core/APIClient.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <ostream>
#include <span>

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

namespace detail {

inline QJsonValue replacedAt(const QJsonValue &node, QStringList path, const QJsonValue &value)
{
    const QString step = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const qsizetype index = step.toLongLong();
        if (!path.isEmpty())
            array[index] = replacedAt(array[index], path, value);
        else if (value.isUndefined())
            array.removeAt(index);
        else
            array[index] = value;
        return array;
    }
    QJsonObject object = node.toObject();
    if (path.isEmpty()) {
        if (value.isUndefined())
            object.remove(step);
        else
            object.insert(step, value);
    } else {
        object.insert(step, replacedAt(object.value(step), path, value));
    }
    return object;
}

} // namespace detail

// A fixture with the value at a slash-separated path of keys and list
// positions ("tasks/0/status") replaced; an undefined value removes it.
inline QByteArray fixtureWith(const char *name, const QString &path, const QJsonValue &value)
{
    const QJsonObject root = QJsonDocument::fromJson(fixture(name)).object();
    const QJsonValue changed = detail::replacedAt(root, path.split(u'/'), value);
    return QJsonDocument(changed.toObject()).toJson(QJsonDocument::Compact);
}

// One changed value of a fixture, at a path as fixtureWith takes it, and the
// decoding failure it must cause.
struct BadFixtureValue {
    const char16_t *path;
    QJsonValue value;
    const char16_t *message;
};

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

    // Each bad value put into the fixture `name` fails the whole T with its
    // message.
    template <typename T>
    void expectDecodingFailures(const char *name, std::span<const BadFixtureValue> cases)
    {
        for (const BadFixtureValue &entry : cases) {
            SCOPED_TRACE(QString::fromUtf16(entry.path).toStdString());
            EXPECT_EQ(decodingFailure<T>(fixtureWith(name, QString::fromUtf16(entry.path), entry.value)),
                      QString::fromUtf16(entry.message));
        }
    }

    FakeService service;
    QNetworkAccessManager network;
    APIClient client;
};

} // namespace corvane::testing
