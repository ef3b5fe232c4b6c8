#pragma once

#include "core/SessionProviding.h"
#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace corvane::testing {

// A signed-in session in workspace "ws-a".
class FakeReleaseSession final : public SessionProviding {
public:
    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return std::optional<QString>(QStringLiteral("token-abc"));
    }
    QCoro::Task<std::optional<QString>> workspaceId() override
    {
        co_return std::optional<QString>(QStringLiteral("ws-a"));
    }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }
};

// The smallest valid batch: every required key, no optional one, no task.
// Callers insert what a case needs.
inline QJsonObject releaseBatchObject(const QString &id, const QString &status = QStringLiteral("ready"))
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("status"), status},
        {QStringLiteral("repository"),
         QJsonObject{{QStringLiteral("id"), QStringLiteral("repo_1")},
                     {QStringLiteral("name"), QStringLiteral("app")},
                     {QStringLiteral("fullName"), QStringLiteral("acme/app")}}},
        {QStringLiteral("baseBranch"), QStringLiteral("main")},
        {QStringLiteral("tasks"), QJsonArray{}},
        {QStringLiteral("issues"), QJsonArray{}},
        {QStringLiteral("combinedChecks"),
         QJsonObject{{QStringLiteral("hasChecks"), false},
                     {QStringLiteral("pending"), false},
                     {QStringLiteral("failed"), false},
                     {QStringLiteral("checkCount"), 0}}},
        {QStringLiteral("canShip"), false},
        {QStringLiteral("createdAt"), QStringLiteral("2026-03-01T10:00:00Z")},
        {QStringLiteral("updatedAt"), QStringLiteral("2026-03-01T10:00:00Z")},
    };
}

inline FakeReply releaseBatchReply(const QJsonObject &batch)
{
    return FakeReply::json(200, QJsonDocument(batch).toJson(QJsonDocument::Compact));
}

inline FakeReply releaseBatchReply(const QString &id, const QString &status = QStringLiteral("ready"))
{
    return releaseBatchReply(releaseBatchObject(id, status));
}

} // namespace corvane::testing
