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

// One workspace as the service lists it.
struct FakeWorkspace {
    QString id;
    QString name;
    QString role = QStringLiteral("owner"); // empty: no role key

    QJsonObject json() const
    {
        QJsonObject object{{QStringLiteral("id"), id},
                           {QStringLiteral("type"), QStringLiteral("workspace")},
                           {QStringLiteral("name"), name}};
        if (!role.isEmpty())
            object.insert(QStringLiteral("role"), role);
        return object;
    }
};

// An application model on the loopback fakes: the REST service (FakeService)
// and the authentication backend (FakeAuthBackend), with the real session
// provider and authentication client, in-memory user defaults and keychain,
// and the platform stand-ins. The service answers through serve() (a reply
// for every such request) and serveOnce() (replies used up in order before
// it); anything else gets a 404.
class AppModelTest : public ::testing::Test {
protected:
    static inline const QString email = QStringLiteral("ada@example.com");
    static inline const QString password = QStringLiteral("correct horse battery");

    AppModelTest()
    {
        service.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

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

    void serve(const QByteArray &method, const QByteArray &path, FakeReply reply)
    {
        m_routes.insert(method + ' ' + path, std::move(reply));
    }
    void serveOnce(const QByteArray &method, const QByteArray &path, FakeReply reply)
    {
        m_scripts[method + ' ' + path].append(std::move(reply));
    }

    QList<RecordedRequest> requestsTo(const QByteArray &method, const QByteArray &path) const
    {
        QList<RecordedRequest> matching;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == method && request.path == path)
                matching.append(request);
        }
        return matching;
    }
    qsizetype countOf(const QByteArray &method, const QByteArray &path) const { return requestsTo(method, path).size(); }

    static FakeReply jsonReply(int status, const QJsonObject &body)
    {
        return FakeReply::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // A refusal whose text ("refused") screens may show as it stands.
    static FakeReply errorReply(int status, const QString &code = {})
    {
        return errorReplyWithText(status, QStringLiteral("refused"), code);
    }
    // A refusal whose text is no sentence to show (a stack trace), so
    // screens fall back to their own.
    static FakeReply opaqueErrorReply(int status, const QString &code = {})
    {
        return errorReplyWithText(status, QStringLiteral("upstream failed\n  at handler (server.js:12)"), code);
    }
    static FakeReply errorReplyWithText(int status, const QString &text, const QString &code)
    {
        QJsonObject body{{QStringLiteral("error"), text}};
        if (!code.isEmpty())
            body.insert(QStringLiteral("code"), code);
        return jsonReply(status, body);
    }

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

    static QJsonObject workspacesJSON(const QList<FakeWorkspace> &workspaces)
    {
        QJsonArray list;
        for (const FakeWorkspace &workspace : workspaces)
            list.append(workspace.json());
        return QJsonObject{{QStringLiteral("workspaces"), list}};
    }
    void serveWorkspaces(const QList<FakeWorkspace> &workspaces)
    {
        serve("GET", "/api/v1/workspaces", jsonReply(200, workspacesJSON(workspaces)));
    }

    static QJsonObject repositoriesJSON(const QStringList &fullNames)
    {
        QJsonArray list;
        int index = 0;
        for (const QString &fullName : fullNames) {
            const QStringList parts = fullName.split(u'/');
            list.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("repo-%1").arg(++index)},
                                    {QStringLiteral("provider"), QStringLiteral("github")},
                                    {QStringLiteral("owner"), parts.value(0)},
                                    {QStringLiteral("name"), parts.value(1)},
                                    {QStringLiteral("fullName"), fullName},
                                    {QStringLiteral("connected"), true}});
        }
        return QJsonObject{{QStringLiteral("repositories"), list}};
    }
    void serveRepositories(const QStringList &fullNames = {QStringLiteral("acme/app")})
    {
        serve("GET", "/api/v1/repositories", jsonReply(200, repositoriesJSON(fullNames)));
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
    FakeService service;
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
    // Consulted before the routes, for endpoints that one path serves with
    // replies told apart by their query.
    std::function<std::optional<FakeReply>(const RecordedRequest &)> answerFirst;

private:
    FakeReply answer(const RecordedRequest &request)
    {
        if (answerFirst) {
            if (std::optional<FakeReply> reply = answerFirst(request))
                return *reply;
        }
        const QByteArray key = request.method + ' ' + request.path;
        auto script = m_scripts.find(key);
        if (script != m_scripts.end() && !script->isEmpty())
            return script->takeFirst();
        const auto route = m_routes.constFind(key);
        if (route != m_routes.constEnd())
            return *route;
        return FakeReply::json(404, R"({"error":"No scripted reply"})");
    }

    QHash<QByteArray, FakeReply> m_routes;
    QHash<QByteArray, QList<FakeReply>> m_scripts;
    std::optional<QUuid> m_userID;

protected:
    // ---- helpers of the links, GitHub and commands tests (h9) ----
    // ---- end (h9) ----
};

} // namespace corvane::testing
