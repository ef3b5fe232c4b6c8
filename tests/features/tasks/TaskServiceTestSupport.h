/*
 * Supplies what the task service tests share: a signed-in session, builders for JSON bodies, and a
 * fixture that joins a fake service to a real client. A test starts a call on the service object,
 * run() or failure() waits for it to end, and the recorded request can then be read through
 * jsonBody(). Records get a JSON printer, so a failed comparison shows readable fields.
 */
#pragma once

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "features/tasks/TaskService.h"
#include "records/RecordCodec.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QJsonDocument>
#include <QJsonObject>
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

using namespace Qt::Literals::StringLiterals;

// A signed-in session whose workspace a test can switch.
class FakeTaskSession final : public SessionProviding {
public:
    // Both values are read at the moment a request asks for them, so a test can change or empty
    // them between two calls.
    std::optional<QString> token = QStringLiteral("token-abc");
    std::optional<QString> workspace = QStringLiteral("ws-a");

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return std::optional<QString>(token); // a copy: QCoro moves from an lvalue
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return std::optional<QString>(workspace); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }
};

// One task as the list and the creation reply carry it.
inline QByteArray taskJSON(const QString &id, const std::optional<QString> &repositoryId = std::nullopt,
                           const QString &status = QStringLiteral("todo"))
{
    QJsonObject task{
        {u"id"_s, id},
        {u"title"_s, u"Task "_s + id},
        {u"status"_s, status},
        {u"executor"_s, QJsonObject{{u"type"_s, u"corvane"_s}}},
        {u"attentionRequired"_s, false},
        {u"validationStatus"_s, u"none"_s},
        {u"priority"_s, u"normal"_s},
        {u"createdAt"_s, u"2025-05-01T09:00:00Z"_s},
        {u"updatedAt"_s, u"2025-05-02T10:00:00Z"_s},
    };
    // Without an id the repository key is left out altogether, not written as null.
    if (repositoryId) {
        task.insert(u"repository"_s, QJsonObject{{u"id"_s, *repositoryId},
                                                   {u"name"_s, u"app"_s},
                                                   {u"fullName"_s, u"acme/app"_s}});
    }
    return QJsonDocument(task).toJson(QJsonDocument::Compact);
}

inline QByteArray listJSON(const QList<QByteArray> &tasks)
{
    // The tasks are joined as raw bytes, so a test can also pass an element that is not a valid
    // task. Two elements a and b give {"tasks":[a,b]}, and none give {"tasks":[]}.
    QByteArray body = "{\"tasks\":[";
    for (qsizetype i = 0; i < tasks.size(); ++i)
        body += (i ? "," : "") + tasks[i];
    return body + "]}";
}

inline QJsonObject jsonBody(const RecordedRequest &request)
{
    QJsonParseError error;
    // EXPECT is used because ASSERT needs a function returning void. After a parse error the test
    // is marked failed and an empty object is returned.
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << request.body.toStdString();
    EXPECT_TRUE(document.isObject()) << request.body.toStdString();
    return document.object();
}

// Malformed text gives an empty object without a word, so expected values must be valid JSON.
inline QJsonObject jsonObject(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

class TaskServiceTest : public ::testing::Test {
protected:
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return await(std::move(task));
    }

    // The error the task fails with; a test failure when it succeeds or
    // throws something else.
    template <typename E, typename T>
    std::optional<E> failure(QCoro::Task<T> task)
    {
        // Handlers are tried in order, so the one for E has to precede the general one; otherwise
        // an E derived from std::exception would be reported as unexpected.
        try {
            await(std::move(task));
        } catch (const E &error) {
            return error;
        } catch (const std::exception &other) {
            ADD_FAILURE() << "unexpected error: " << other.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "expected a failure";
        return std::nullopt;
    }

    template <typename T>
    std::optional<APIError> apiFailure(QCoro::Task<T> task)
    {
        return failure<APIError>(std::move(task));
    }

    // The declaration order matters: the client is built from the service's URL and from pointers
    // to the network manager and the session, and the task service from the client. Destruction
    // runs in reverse, so users go before what they use.
    FakeService service;
    QNetworkAccessManager network;
    FakeTaskSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    TaskService tasks{client};
};

} // namespace corvane::testing
