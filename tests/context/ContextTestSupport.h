#pragma once

#include "core/APIClient.h"
#include "core/SessionProviding.h"
#include "platform/linux/SettingsUserDefaults.h"
#include "support/Await.h"
#include "support/FakeService.h"
#include "support/Printers.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing {

// A session whose current workspace is some other one, so a test sees
// whether a request names its workspace explicitly.
class OtherWorkspaceSession final : public SessionProviding {
public:
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return QStringLiteral("token");
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return QStringLiteral("ws-session"); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return QStringLiteral("user-1"); }
};

// A fake service, a client on it and user defaults in a settings file that
// a test can open again as a restart would.
class ContextTest : public ::testing::Test {
protected:
    ContextTest()
        : client(APIConfiguration::fromBaseURL(service.baseURL()), &network, &session)
        , defaults(std::make_unique<SettingsUserDefaults>(settingsPath()))
    {
    }

    QString settingsPath() const { return folder.filePath(QStringLiteral("Corvane.conf")); }
    void reopenDefaults() { defaults = std::make_unique<SettingsUserDefaults>(settingsPath()); }

    QTemporaryDir folder;
    FakeService service;
    QNetworkAccessManager network;
    OtherWorkspaceSession session;
    APIClient client;
    std::unique_ptr<SettingsUserDefaults> defaults;
};

inline QByteArray workspaceJSON(const char *id, const char *name, const char *role = nullptr)
{
    QByteArray json = QByteArray(R"({"id":")") + id + R"(","type":"workspace","name":")" + name + '"';
    if (role)
        json += QByteArray(R"(,"role":")") + role + '"';
    return json + '}';
}

inline QByteArray repositoryJSON(const char *id, const char *fullName)
{
    const QByteArray full(fullName);
    const qsizetype slash = full.indexOf('/');
    return QByteArray(R"({"id":")") + id + R"(","provider":"github","owner":")" + full.left(slash) + R"(","name":")"
        + full.mid(slash + 1) + R"(","fullName":")" + full + R"(","connected":true})";
}

inline QByteArray listJSON(const char *key, const QList<QByteArray> &items)
{
    return QByteArray(R"({")") + key + R"(":[)" + items.join(',') + "]}";
}

} // namespace corvane::testing
