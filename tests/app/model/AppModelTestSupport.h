#pragma once

#include "app/model/AppModel.h"
#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/SessionProvider.h"
#include "platform/AppNotificationCenter.h"
#include "platform/testing/CapturingLog.h"
#include "platform/testing/FakePushRegistrar.h"
#include "platform/testing/InMemoryBundleInfo.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/ManualAppActivation.h"
#include "platform/testing/RecordingMainWindowPresenter.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/FakeAuthBackend.h"
#include "support/FakeService.h"
#include "support/FakeServiceTesting.h"
#include "support/ManualClocks.h"
#include "support/Printers.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace corvane::testing {

// The model's waits (the second session restore, the 503 retries): each is
// recorded and ends at once, unless the test holds them, in which case they
// wait until it releases them: a place where a load stops for as long as the
// test needs.
class ModelSleeper final : public QObject {
    Q_OBJECT

public:
    Sleeper sleeper()
    {
        return [this](std::chrono::nanoseconds duration, CancellationToken) -> QCoro::Task<void> {
            return wait(duration);
        };
    }

    // Every wait from now on is held until release().
    void hold() { m_holding = true; }
    // Ends the held waits and holds no more.
    void release()
    {
        m_holding = false;
        Q_EMIT released();
    }
    int waitingCount() const { return m_waiting; }

    QList<std::chrono::nanoseconds> durations;

Q_SIGNALS:
    void released();
    void waitStarted();

private:
    QCoro::Task<void> wait(std::chrono::nanoseconds duration)
    {
        durations.append(duration);
        if (!m_holding)
            co_return;
        ++m_waiting;
        Q_EMIT waitStarted();
        co_await qCoro(this, &ModelSleeper::released);
        --m_waiting;
    }

    bool m_holding = false;
    int m_waiting = 0;
};

// An application model on the loopback fakes: the REST service (FakeService)
// and the authentication backend (FakeAuthBackend), with the real session
// provider and authentication client, in-memory user defaults and keychain,
// and the platform stand-ins; the service answers as FakeServiceTest says.
class AppModelTest : public FakeServiceTest {
protected:
    static inline const QString email = QStringLiteral("ada@example.com");
    static inline const QString password = QStringLiteral("correct horse battery");

    // ---- the model

    QJsonObject bundleKeys() const
    {
        return QJsonObject{{QStringLiteral("APIBaseURL"), service.baseURL().toString()},
                           {QStringLiteral("SupabaseURL"), auth.url().toString()},
                           {QStringLiteral("SupabasePublishableKey"), FakeAuthBackend::publishableKey}};
    }

    AppModelEnvironment environment()
    {
        return AppModelEnvironment{.bundle = bundle,
                                   .defaults = *defaults,
                                   .keychain = keychain,
                                   .urlOpener = urlOpener,
                                   .pushRegistrar = pushRegistrar,
                                   .activation = activation,
                                   .notificationCenter = center,
                                   .mainWindowPresenter = presenter,
                                   .monotonicClock = monotonic.clock(),
                                   .wallClock = wallClock.wallClock(),
                                   .network = &network,
                                   .webHost = QUrl(QStringLiteral("https://app.corvane.example")),
                                   .sleep = sleeps.sleeper()};
    }

    // A new model on the same fakes, defaults and keychain: what a restart
    // of the app would make. The previous model is released first.
    AppModel &makeModel()
    {
        model.reset();
        model = std::make_unique<AppModel>(environment());
        return *model;
    }

    // ---- the service

    static QJsonObject profileJSON(const QString &userId, const std::optional<QString> &displayName,
                                   const std::optional<QString> &avatarUrl = std::nullopt)
    {
        QJsonObject profile{{QStringLiteral("userId"), userId},
                            {QStringLiteral("needsDisplayName"), !displayName.has_value()}};
        if (displayName)
            profile.insert(QStringLiteral("displayName"), *displayName);
        if (avatarUrl)
            profile.insert(QStringLiteral("avatarUrl"), *avatarUrl);
        return QJsonObject{{QStringLiteral("profile"), profile}};
    }

    void serveProfile(const std::optional<QString> &displayName = QStringLiteral("Ada"),
                      const std::optional<QString> &avatarUrl = std::nullopt)
    {
        serve("GET", "/api/account/profile", jsonReply(200, profileJSON(userID(), displayName, avatarUrl)));
    }

    static QJsonObject setupJSON(const QString &workspaceID, bool githubConnected)
    {
        return QJsonObject{{QStringLiteral("workspaceId"), workspaceID},
                           {QStringLiteral("setupState"),
                            githubConnected ? QStringLiteral("ready") : QStringLiteral("needs_github")},
                           {QStringLiteral("githubConnected"), githubConnected},
                           {QStringLiteral("repositoryCount"), githubConnected ? 1 : 0}};
    }
    void serveSetup(const QString &workspaceID, bool githubConnected = true)
    {
        serve("GET", "/api/v1/workspaces/" + workspaceID.toUtf8() + "/setup",
              jsonReply(200, setupJSON(workspaceID, githubConnected)));
    }

    static QJsonObject invitationJSON(const QString &id, const QString &workspaceID, const QString &workspaceName)
    {
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("workspaceId"), workspaceID},
                           {QStringLiteral("workspaceName"), workspaceName},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("role"), QStringLiteral("member")},
                           {QStringLiteral("status"), QStringLiteral("pending")},
                           {QStringLiteral("expiresAt"), QStringLiteral("2030-01-01T00:00:00Z")},
                           {QStringLiteral("createdAt"), QStringLiteral("2024-01-01T00:00:00Z")}};
    }
    void servePendingInvitations(const QList<QJsonObject> &invitations = {})
    {
        QJsonArray list;
        for (const QJsonObject &invitation : invitations)
            list.append(invitation);
        serve("GET", "/api/v1/invitations/pending", jsonReply(200, QJsonObject{{QStringLiteral("invitations"), list}}));
    }

    // A signed-in user's whole day: profile with a name, one owned workspace
    // with a repository, GitHub connected, no invitations, push accepted.
    void serveReadyWorkspace(const QString &workspaceID = QStringLiteral("ws-1"))
    {
        serveProfile();
        serveWorkspaces({FakeWorkspace{.id = workspaceID, .name = QStringLiteral("Acme")}});
        serveRepositories();
        serveSetup(workspaceID);
        servePendingInvitations();
        serve("POST", "/api/notifications/device-token", jsonReply(200, QJsonObject{{QStringLiteral("ok"), true}}));
        serve("DELETE", "/api/notifications/device-token", jsonReply(200, QJsonObject{{QStringLiteral("ok"), true}}));
    }

    // ---- the user

    // Adds the account to the authentication backend once.
    QString userID()
    {
        if (!m_userID)
            m_userID = auth.addUser(email, password);
        return m_userID->toString(QUuid::WithoutBraces).toUpper();
    }

    // Signs in through the model and waits for its workspace context load.
    void signIn()
    {
        userID();
        await(model->session().signIn(email, password));
    }

    // ---- parts

    ManualWallClock wallClock;
    ManualMonotonicClock monotonic;
    FakeAuthBackend auth{wallClock};
    InMemoryBundleInfo bundle{bundleKeys()};
    InMemoryUserDefaults memoryDefaults;
    // The defaults the next model gets; a test may point it at a settings file.
    UserDefaults *defaults = &memoryDefaults;
    std::shared_ptr<InMemoryKeychainStore> keychain = std::make_shared<InMemoryKeychainStore>();
    RecordingUrlOpener urlOpener;
    AppNotificationCenter center;
    FakePushRegistrar pushRegistrar{center};
    ManualAppActivation activation;
    RecordingMainWindowPresenter presenter;
    QNetworkAccessManager network;
    ModelSleeper sleeps;
    ScopedLogCapture logs;
    std::unique_ptr<AppModel> model;

private:
    std::optional<QUuid> m_userID;

protected:
    // ---- helpers of the links, GitHub and commands tests (h9) ----
    // ---- end (h9) ----
};

} // namespace corvane::testing
