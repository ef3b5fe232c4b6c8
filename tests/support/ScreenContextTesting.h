#pragma once

#include "context/RepositoryContext.h"
#include "context/WorkspaceContext.h"
#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/SessionProviding.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/FakeServiceTesting.h"
#include "support/ManualClocks.h"
#include "ui/widgets/ScreenContext.h"

#include <QNetworkAccessManager>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvane::testing {

// The signed-in session as the service's client reads it: a fixed token and
// user, and the workspace the context has selected.
class ScreenTestSession final : public SessionProviding {
public:
    // The user's id as the session holds it (the service lists it so too).
    static inline const QString userID = QStringLiteral("5c0ffee0-0000-4000-8000-00000000ada1");

    explicit ScreenTestSession(const WorkspaceContext &workspaces) : m_workspaces(workspaces) {}

    // False: signed out, with neither token nor user.
    bool signedIn = true;

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return signedIn ? std::optional<QString>(QStringLiteral("token-abc")) : std::nullopt;
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return m_workspaces.selectedWorkspaceID(); }
    QCoro::Task<std::optional<QString>> currentUserId() override
    {
        co_return signedIn ? std::optional<QString>(userID) : std::nullopt;
    }

private:
    const WorkspaceContext &m_workspaces;
};

// What a screen's test sets up around it, without the application model:
// the loopback fake service (as FakeServiceTest has it) behind the real REST
// client and a signed-in session, the workspace and repository contexts
// loaded from it as the shell has them loaded at sign-in, the opener of
// outside addresses and the zoom of the screen's context.
class ScreenContextTest : public FakeServiceTest {
protected:
    // The user's one workspace, "Acme", the user's own.
    void serveWorkspace(const QString &id) { serveWorkspaces({FakeWorkspace{.id = id, .name = QStringLiteral("Acme")}}); }

    // The signed-in user's id as the account reads it.
    static QString userID() { return ScreenTestSession::userID.toUpper(); }

    // Loads the workspace list and, for the workspace it selects, the
    // repositories, as the shell has them loaded at sign-in.
    void loadContexts()
    {
        ASSERT_TRUE(await(workspaces.load(client, ScreenTestSession::userID)));
        if (const std::optional<QString> workspace = workspaces.selectedWorkspaceID())
            await(repositories.load(client, *workspace, ScreenTestSession::userID));
    }

    // A screen's context over these contexts at `zoom`.
    std::unique_ptr<ScreenContext> makeContext()
    {
        return std::make_unique<ScreenContext>(workspaces, repositories, opener, zoom);
    }

    ManualMonotonicClock monotonic;
    QNetworkAccessManager network;
    InMemoryUserDefaults defaults;
    WorkspaceContext workspaces{defaults};
    RepositoryContext repositories{defaults};
    ScreenTestSession session{workspaces};
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    RecordingUrlOpener opener;
    // The zoom of the contexts made next.
    double zoom = 1.0;
};

} // namespace corvane::testing
