#pragma once

#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/settings/ui/PersonalRunnerSettingsView.h"
#include "local/runner/FakeServiceManager.h"
#include "local/runner/PersonalRunnerKeychain.h"
#include "local/runner/PersonalRunnerService.h"
#include "platform/Error.h"
#include "platform/testing/InMemoryKeychainStore.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/FakeService.h"
#include "ui/kit/KitTesting.h"

#include <QCoro/QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::testing {

// A sleep that lasts until the test releases it or its token is cancelled
// (then it fails with CancellationError, as sleepFor does). Records every
// duration asked for.
class HeldSleeper final : public QObject {
    Q_OBJECT

public:
    Sleeper sleeper()
    {
        return [this](std::chrono::nanoseconds duration, CancellationToken token) -> QCoro::Task<void> {
            return wait(duration, std::move(token));
        };
    }

    // Ends the sleeps under way.
    void release() { Q_EMIT wake(); }
    int waitingCount() const { return m_waiting; }

    QList<std::chrono::nanoseconds> durations;

Q_SIGNALS:
    void wake();

private:
    QCoro::Task<void> wait(std::chrono::nanoseconds duration, CancellationToken token)
    {
        durations.append(duration);
        token.throwIfCancelled();
        ++m_waiting;
        const QMetaObject::Connection cancelled = token.onCancel(this, [this] { Q_EMIT wake(); });
        co_await qCoro(this, &HeldSleeper::wake);
        QObject::disconnect(cancelled);
        --m_waiting;
        token.throwIfCancelled();
    }

    int m_waiting = 0;
};

// The Personal Runner section on the real service: the loopback fake of the
// endpoint, which keeps the account's runner and answers "register" and
// "revoke" as the service does; the in-memory keychain and defaults; fake
// systemctl and launcher; a refresh loop whose 15-second waits the test
// holds. One per test, or one per case of a table.
class PersonalRunnerRig {
public:
    static constexpr const char *endpoint = "/api/v1/personal-runner";
    static inline const QString computerName = QStringLiteral("Ada's laptop");

    PersonalRunnerRig()
    {
        service.setHandler([this](const RecordedRequest &request) { return answer(request); });
        session.workspace = [this] { return workspace; };
    }

    PersonalRunnerRig(const PersonalRunnerRig &) = delete;
    PersonalRunnerRig &operator=(const PersonalRunnerRig &) = delete;

    ~PersonalRunnerRig()
    {
        view.reset();
        // Whatever the last action started ends before its fakes go.
        QTest::qWait(0);
    }

    // ---- what the service and this computer hold

    static QJsonObject runnerJSON(const QString &name, bool online = false, bool busy = false)
    {
        return QJsonObject{{QStringLiteral("id"), QStringLiteral("runner_1")},
                           {QStringLiteral("displayName"), name},
                           {QStringLiteral("enabled"), true},
                           {QStringLiteral("online"), online},
                           {QStringLiteral("busy"), busy}};
    }

    static KeychainItem item(const QString &account)
    {
        return KeychainItem{.service = PersonalRunnerKeychain::service, .account = account};
    }
    void storeRegistration()
    {
        keychain->setValue(item(PersonalRunnerKeychain::registrationAccount),
                           PersonalRunnerKeychain::registrationJSON(u"runner_1"_s, u"secret"_s,
                                                                    service.baseURL().toString(), u"ws-1"_s));
    }
    void storeChatGPT() { keychain->setValue(item(PersonalRunnerKeychain::chatGPTAccount), "oauth"); }
    bool holds(const QString &account) const { return keychain->value(item(account)).has_value(); }
    void setPaused() { defaults.setValue(PersonalRunnerLaunchAgent::defaultsKey, true); }

    // This computer registered, connected and running, and the service's
    // record of it.
    void setUpConnected(bool online = true, bool busy = false)
    {
        storeRegistration();
        storeChatGPT();
        manager.setRunning(true);
        runner = runnerJSON(computerName, online, busy);
    }

    PersonalRunnerEnvironment runnerEnvironment()
    {
        PersonalRunnerEnvironment environment;
        environment.keychain = keychain;
        environment.defaults = &defaults;
        environment.launchAgent.tools = manager.tools();
        environment.launchAgent.bundleRoot = launcher.bundleRoot();
        environment.launchAgent.homeFolder = home.path();
        environment.launchAgent.unitFolder = home.filePath(u"units"_s);
        environment.launchAgent.logsFolder = home.filePath(u"logs"_s);
        environment.launchAgent.sleep = agentSleep;
        environment.computerName = [] { return computerName; };
        environment.isSettingsUIEnabled = [] { return true; };
        return environment;
    }

    // ---- the view

    PersonalRunnerSettingsView &makeView()
    {
        PersonalRunnerSettingsViewOptions options;
        options.sleep = sleeps.sleeper();
        options.isSettingsUIEnabled = [this] { return switchOn; };
        auto makeService = [this] {
            std::function<std::optional<QString>()> workspaceID = [this] { return workspace; };
            return std::make_unique<PersonalRunnerService>(client, std::move(workspaceID), runnerEnvironment());
        };
        view = std::make_unique<PersonalRunnerSettingsView>(std::move(makeService), scale, nullptr, std::move(options));
        view->resize(640, 480);
        return *view;
    }

    // Shows the view and waits until its first refresh ended and the loop
    // sleeps.
    PersonalRunnerSettingsView &showSettled()
    {
        if (!view)
            makeView();
        view->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return sleeps.waitingCount() == 1; }, 5000));
        return *view;
    }

    PersonalRunnerLocalState state() const { return view->service()->state(); }
    bool stateSettles(PersonalRunnerLocalState expected)
    {
        return QTest::qWaitFor([&] { return view->service() && state() == expected; }, 5000);
    }

    int requestsOf(const QByteArray &method) const
    {
        int count = 0;
        for (const RecordedRequest &request : service.requests())
            count += request.method == method && request.path == endpoint;
        return count;
    }
    QList<QJsonObject> postedBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : service.requests()) {
            if (request.method == "POST" && request.path == endpoint)
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    // The interface scale the view is made at.
    double scale = 1.0;
    // The account's runner on the service; none: {"runner": null}.
    std::optional<QJsonObject> runner;
    // Replies used up, in order, before the GET answers from `runner`.
    QList<FakeReply> getReplies;
    std::optional<QString> workspace = QStringLiteral("ws-1");
    bool switchOn = true;

    FakeService service;
    QNetworkAccessManager network;
    FakeSettingsSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    std::shared_ptr<InMemoryKeychainStore> keychain = std::make_shared<InMemoryKeychainStore>();
    InMemoryUserDefaults defaults;
    FakeServiceManager manager;
    FakeRunnerLauncher launcher;
    QTemporaryDir home;
    HeldSleeper sleeps;
    // The background service's own waits (between its checks) end at once.
    Sleeper agentSleep = [](std::chrono::nanoseconds, CancellationToken) -> QCoro::Task<void> { co_return; };
    std::unique_ptr<PersonalRunnerSettingsView> view;

private:
    FakeReply answer(const RecordedRequest &request)
    {
        if (request.path != endpoint)
            return FakeReply::json(404, R"({"error":"No scripted reply"})");
        if (request.method == "GET") {
            if (!getReplies.isEmpty())
                return getReplies.takeFirst();
            return FakeReply::json(200, QJsonDocument(QJsonObject{{u"runner"_s, runner ? QJsonValue(*runner)
                                                                                       : QJsonValue()}})
                                            .toJson(QJsonDocument::Compact));
        }
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(u"action"_s) == u"register"_s) {
            runner = runnerJSON(body.value(u"displayName"_s).toString());
            return FakeReply::json(200, QJsonDocument(QJsonObject{{u"runner"_s, *runner},
                                                                  {u"credential"_s, u"runner-secret"_s}})
                                            .toJson(QJsonDocument::Compact));
        }
        if (body.value(u"action"_s) == u"revoke"_s) {
            runner.reset();
            return FakeReply::json(200, R"({"revoked":true})");
        }
        return FakeReply::json(400, R"({"error":"Unknown action."})");
    }
};

} // namespace corvane::testing
