#pragma once

#include "app/model/AppIntegrations.h"
#include "app/model/AppModelTestSupport.h"
#include "core/APIClient.h"
#include "core/APIError.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace corvane::testing {

// What the fake integration service answers. The test owns it; the fake
// reads it on every call, so a test may change it between calls.
struct IntegrationsScript {
    // The authorization page, or the error asking for it fails with.
    std::optional<QUrl> authorizationURL = QUrl(QStringLiteral("https://github.com/login/oauth/authorize?state=corvane"));
    std::optional<APIError> authorizationError;
    QList<IntegrationKind> authorizationRequests;

    // The Codex sign-in found on this machine; none: reading it fails.
    std::optional<NativeCodexConnectionState> localCodex;
    int localCodexChecks = 0;

    // A sign-in waits until finishCodexSignIn(); its result, or none: it fails.
    std::optional<NativeCodexConnectionState> codexSignInResult;
    int codexSignIns = 0;
    int codexSignInCancels = 0;
    CancellationToken codexSignInEnd = CancellationToken::create();

    void finishCodexSignIn() { codexSignInEnd.cancel(); }
};

// The integration service as the model sees it: the GitHub status travels
// over the model's own REST client to the fake service (and is aborted when
// its token is cancelled); the authorization page and the Codex sign-in on
// this machine are scripted.
class FakeIntegrations final : public AppIntegrations {
public:
    FakeIntegrations(APIClient &client, IntegrationsScript &script) : m_client(client), m_script(script) {}

    QCoro::Task<std::optional<QUrl>> authorizationURL(IntegrationKind kind) override
    {
        m_script.authorizationRequests.append(kind);
        if (m_script.authorizationError)
            throw *m_script.authorizationError;
        co_return std::optional<QUrl>(m_script.authorizationURL); // a copy: co_return moves from an lvalue
    }

    QCoro::Task<NativeGitHubConnectionStatus> loadGitHubConnectionStatus(CancellationToken cancellation) override
    {
        GetOptions options{.caller = QStringLiteral("IntegrationService.loadGitHubConnectionStatus"),
                           .cancellation = std::move(cancellation)};
        const GithubConnectionStatusResponse reply =
            co_await m_client.get<GithubConnectionStatusResponse>(QStringLiteral("/api/github/status"), std::move(options));
        co_return reply.connectionStatus();
    }

    QCoro::Task<NativeCodexConnectionState> loadLocalCodexConnection() override
    {
        ++m_script.localCodexChecks;
        if (!m_script.localCodex)
            throw APIError::decoding(QStringLiteral("auth.json: unreadable"));
        co_return NativeCodexConnectionState(*m_script.localCodex);
    }

    QCoro::Task<NativeCodexConnectionState> connectCodexLocally() override
    {
        ++m_script.codexSignIns;
        IntegrationsScript &script = m_script;
        try {
            co_await sleepFor(std::chrono::hours(24), script.codexSignInEnd);
        } catch (const CancellationError &) {
            // Ended by the test.
        }
        script.codexSignInEnd = CancellationToken::create();
        if (!script.codexSignInResult)
            throw APIError::transport(QStringLiteral("codex login exited with status 1"));
        co_return NativeCodexConnectionState(*script.codexSignInResult);
    }

    void cancelCodexLocalAuth() override { ++m_script.codexSignInCancels; }

private:
    APIClient &m_client;
    IntegrationsScript &m_script;
};

// The application model with an integration service, and with waits that
// run on the test's monotonic clock: a wait ends once advanceClock() has
// moved the clock to its end, or as soon as its token is cancelled.
class AppModelActionTest : public AppModelTest {
protected:
    AppModel &makeModelWithIntegrations()
    {
        model.reset();
        AppModelEnvironment settings = environment();
        settings.sleep = clockSleeper();
        settings.makeIntegrations = [this](APIClient &client) {
            return std::make_unique<FakeIntegrations>(client, integrations);
        };
        model = std::make_unique<AppModel>(std::move(settings));
        return *model;
    }

    // A signed-in model whose workspace ws-1 is ready; GitHub as the
    // workspace's set-up says.
    AppModel &signedInModel(bool githubConnected = true)
    {
        serveReadyWorkspace();
        serveSetup(QStringLiteral("ws-1"), githubConnected);
        makeModelWithIntegrations();
        signIn();
        EXPECT_EQ(model->session().authState(), AuthState::signedIn());
        EXPECT_TRUE(model->contextLoad().isContextReady());
        return *model;
    }

    // ---- waits on the monotonic clock

    Sleeper clockSleeper()
    {
        return [this](std::chrono::nanoseconds duration, CancellationToken token) { return clockWait(duration, token); };
    }

    // Moves the clock; the waits it reaches end (their coroutines resume
    // once the event loop runs).
    void advanceClock(std::chrono::steady_clock::duration by)
    {
        monotonic.advance(by);
        for (auto wait = m_clockWaits.begin(); wait != m_clockWaits.end();) {
            if (wait->end <= monotonic.now()) {
                wait->wake.cancel();
                wait = m_clockWaits.erase(wait);
            } else {
                ++wait;
            }
        }
    }

    // The lengths of the waits that have not ended, in the order they began.
    QList<std::chrono::nanoseconds> pendingClockWaits() const
    {
        QList<std::chrono::nanoseconds> durations;
        for (const ClockWait &wait : m_clockWaits)
            durations.append(wait.duration);
        return durations;
    }

    // Runs the event loop until the condition holds, for at most 5 seconds
    // (a bound for a broken test, not a measurement).
    static bool waitUntil(const std::function<bool()> &done)
    {
        if (done())
            return true;
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done())
                loop.quit();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        poll.start();
        deadline.start(std::chrono::seconds(5));
        loop.exec();
        return done();
    }

    // Lets queued work run: the coroutines woken by a cancelled wait and
    // the replies already on the loopback.
    static void runPendingEvents()
    {
        for (int round = 0; round < 20; ++round)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // ---- the GitHub trace

    // One "github-oauth" record as key and value; the detail, which may hold
    // spaces, is everything after " detail=".
    using Trace = QHash<QString, QString>;

    QList<Trace> gitHubTraces()
    {
        QList<Trace> traces;
        const QString detailKey = QStringLiteral(" detail=");
        for (const QString &message : logs.log().messages(QStringLiteral("performance"), QStringLiteral("github-oauth"))) {
            Trace trace;
            QString head = message;
            const qsizetype detailAt = message.indexOf(detailKey);
            if (detailAt >= 0) {
                trace.insert(QStringLiteral("detail"), message.mid(detailAt + detailKey.size()));
                head = message.left(detailAt);
            }
            for (const QString &pair : head.split(u' ', Qt::SkipEmptyParts)) {
                const qsizetype equals = pair.indexOf(u'=');
                if (equals > 0)
                    trace.insert(pair.left(equals), pair.mid(equals + 1));
            }
            traces.append(trace);
        }
        return traces;
    }

    // "event/outcome" of every event record (url-received: "url-received/<route>"),
    // leaving out the REST client's own records of the requests.
    QStringList gitHubTraceOutcomes()
    {
        QStringList outcomes;
        for (const Trace &trace : gitHubTraces()) {
            const QString event = trace.value(QStringLiteral("event"));
            if (event == u"api-start" || event == u"api-finish")
                continue;
            const QString outcome = event == u"url-received" ? trace.value(QStringLiteral("route"))
                                                             : trace.value(QStringLiteral("outcome"));
            outcomes.append(event + u'/' + outcome);
        }
        return outcomes;
    }

    qsizetype traceCount(const QString &event)
    {
        const QList<Trace> traces = gitHubTraces();
        return std::count_if(traces.cbegin(), traces.cend(),
                             [&event](const Trace &trace) { return trace.value(QStringLiteral("event")) == event; });
    }

    std::optional<Trace> lastTrace(const QString &event, const QString &outcome = {})
    {
        const QList<Trace> traces = gitHubTraces();
        for (auto trace = traces.crbegin(); trace != traces.crend(); ++trace) {
            if (trace->value(QStringLiteral("event")) == event
                && (outcome.isEmpty() || trace->value(QStringLiteral("outcome")) == outcome))
                return *trace;
        }
        return std::nullopt;
    }

    // ---- the GitHub status the service confirms

    static FakeReply gitHubStatusReply(bool connected, const std::optional<QString> &reason = std::nullopt)
    {
        QJsonObject body{{QStringLiteral("provider"), QStringLiteral("github")},
                         {QStringLiteral("workspaceId"), QStringLiteral("ws-1")},
                         {QStringLiteral("scope"), QStringLiteral("repo")},
                         {QStringLiteral("connected"), connected},
                         {QStringLiteral("repositoryLookup"), QStringLiteral("ok")}};
        if (connected) {
            body.insert(QStringLiteral("accountId"), QStringLiteral("acct-7"));
            body.insert(QStringLiteral("repositoryCount"), 3);
        }
        if (reason)
            body.insert(QStringLiteral("reason"), *reason);
        return jsonReply(200, body);
    }

    void serveRepositoryRefresh()
    {
        serve("POST", "/api/v1/repositories/refresh", jsonReply(200, repositoriesJSON({QStringLiteral("acme/app")})));
    }

    IntegrationsScript integrations;

private:
    struct ClockWait {
        int id = 0;
        std::chrono::steady_clock::time_point end;
        std::chrono::nanoseconds duration;
        CancellationToken wake;
    };

    QCoro::Task<void> clockWait(std::chrono::nanoseconds duration, CancellationToken token)
    {
        token.throwIfCancelled();
        const CancellationToken wake = CancellationToken::create();
        const int id = ++m_lastClockWait;
        m_clockWaits.push_back(ClockWait{.id = id, .end = monotonic.now() + duration, .duration = duration, .wake = wake});
        QObject context;
        token.onCancel(&context, [wake] { wake.cancel(); });
        try {
            // Nothing but a wake ends this wait: the clock of the test, or the token.
            co_await sleepFor(std::chrono::hours(24), wake);
        } catch (const CancellationError &) {
        }
        if (token.isCancelled()) {
            std::erase_if(m_clockWaits, [id](const ClockWait &wait) { return wait.id == id; });
            throw CancellationError();
        }
    }

    std::list<ClockWait> m_clockWaits;
    int m_lastClockWait = 0;
};

} // namespace corvane::testing
