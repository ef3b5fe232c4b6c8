/*
 * Gives the release tests a fixed session, a resolver that runs no real work, and batches as JSON
 * replies. In the resolver, progress is kept per release, and both resolve() and cancel() change
 * it through set(), which a test may also call to move an attempt on. The reply helpers build on
 * each other: an id and a status become a JSON object, and the object becomes the body of a 200
 * reply.
 */
#pragma once

#include "core/SessionProviding.h"
#include "features/releases/LocalReleaseResolver.h"
#include "support/FakeService.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvane::testing {

// A signed-in session in workspace "ws-a".
class FakeReleaseSession final : public SessionProviding {
public:
    // The argument is ignored, so asking again yields the same token.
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

// A resolution on this machine whose progress the test sets: each manifest
// handed over starts an attempt at the conflict of #488, once per execution
// unless asked again; a cancel ends it and is recorded.
class ScriptedResolver final : public LocalReleaseResolver {
public:
    void resolve(const LocalReleaseResolutionManifest &manifest, bool again) override
    {
        // Looked up before the append below; afterwards the new entry would match itself and no
        // first attempt would start.
        const bool attempted = std::any_of(asked.cbegin(), asked.cend(),
                                           [&](const auto &entry) { return entry.first == manifest.executionID; });
        // Recorded even when no attempt follows: the same execution handed over twice without
        // again gives two entries and one attempt.
        asked.append({manifest.executionID, again});
        // One attempt per execution, as the app's resolver makes them.
        if (attempted && !again)
            return;
        set(LocalReleaseResolutionProgress{.releaseID = manifest.releaseID,
                                           .executionID = manifest.executionID,
                                           .stage = LocalReleaseResolutionProgress::Stage::resolvingConflict,
                                           .pullRequestNumber = 488});
    }
    // The id is recorded even if no attempt is known, so a test can also see a needless cancel.
    // Progress changes only for a release that has some.
    void cancel(const QString &releaseID) override
    {
        cancelled.append(releaseID);
        if (const std::optional<LocalReleaseResolutionProgress> attempt = progress(releaseID))
            set(attempt->at(LocalReleaseResolutionProgress::Stage::cancelled));
    }
    std::optional<LocalReleaseResolutionProgress> progress(const QString &releaseID) const override
    {
        const auto found = m_progress.constFind(releaseID);
        return found == m_progress.constEnd() ? std::nullopt : std::optional(*found);
    }
    void set(const LocalReleaseResolutionProgress &progress)
    {
        // Stored before the signal, so that a slot calling progress() reads the new value. A later
        // execution of the same release replaces the earlier one.
        m_progress.insert(progress.releaseID, progress);
        Q_EMIT progressChanged(progress.releaseID);
    }

    // The execution id and the again flag of each hand-over, in call order.
    QList<std::pair<QString, bool>> asked;
    QStringList cancelled;

private:
    QHash<QString, LocalReleaseResolutionProgress> m_progress;
};

// The smallest valid batch: every required key, no optional one, no task.
// Callers insert what a case needs.
inline QJsonObject releaseBatchObject(const QString &id, const QString &status = QStringLiteral("ready"))
{
    // canShip stays false even with the default status "ready"; a case that needs a shippable
    // batch has to set it.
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
