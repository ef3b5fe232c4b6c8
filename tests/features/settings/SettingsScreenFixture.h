#pragma once

#include "SettingsTestSupport.h"

#include "context/WorkspaceContext.h"
#include "context/WorkspaceMembersService.h"
#include "core/APIClient.h"
#include "features/integrations/IntegrationService.h"
#include "features/settings/SettingsScreenModel.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "platform/testing/RecordingUrlOpener.h"
#include "support/Await.h"
#include "support/FakeService.h"

#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The Settings screen model with a real integration service, against the
// loopback fake through the real REST client, and a real workspace context
// holding two workspaces (ws-a selected). Requests are answered by `answer`;
// the workspace list is answered here.
namespace corvane::testing {

class SettingsScreenFixture : public ::testing::Test {
protected:
    SettingsScreenFixture()
    {
        session.workspace = [this] { return workspaces.selectedWorkspaceID(); };
        service.setHandler([this](const RecordedRequest &request) {
            if (request.method == "GET" && request.path == "/api/v1/workspaces")
                return FakeReply::json(200, R"({"workspaces":[{"id":"ws-a","type":"workspace","name":"Acme"},)"
                                            R"({"id":"ws-b","type":"workspace","name":"Beta"}]})");
            return answer(request);
        });
        EXPECT_TRUE(await(workspaces.load(client, u"user-1"_s)));
        startCount = service.requestCount();
    }

    // withService false: the app model has no integration service.
    std::unique_ptr<SettingsScreenModel> makeModel(bool withService = true)
    {
        return std::make_unique<SettingsScreenModel>(SettingsScreenEnvironment{
            .apiClient = [this] { return &client; },
            .workspaceContext = workspaces,
            .integrationRefreshID = [this] { return integrationRefreshID; },
            .urlOpener = opener,
            .integrationService = [this, withService] { return withService ? &integrations : nullptr; },
            .reloadRepositories = [this] { return reloadRepositories(); },
            // ---- M1: the real members service, unless a test takes it away
            .workspaceMembersService = [this] { return withMembersService ? &members : nullptr; }});
    }

    // The requests since the fixture was built, optionally of one method
    // and path.
    QList<RecordedRequest> requests(const QByteArray &method = {}, const QByteArray &path = {}) const
    {
        QList<RecordedRequest> matching;
        const QList<RecordedRequest> all = service.requests();
        for (qsizetype index = startCount; index < all.size(); ++index) {
            const RecordedRequest &request = all[index];
            if ((method.isEmpty() || request.method == method) && (path.isEmpty() || request.path == path))
                matching.append(request);
        }
        return matching;
    }

    // Lets every reply already sent reach the screen.
    void settle(SettingsScreenModel &model)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model.isSectionLoadRunning(); }, 5000));
    }

    FakeService service;
    QNetworkAccessManager network;
    FakeSettingsSession session;
    APIClient client{APIConfiguration::fromBaseURL(service.baseURL()), &network, &session};
    IntegrationService integrations{client};
    // ---- M1: AppModel.workspaceMembersService as the screen sees it.
    WorkspaceMembersService members{client};
    bool withMembersService = true;
    InMemoryUserDefaults defaults;
    WorkspaceContext workspaces{defaults};
    RecordingUrlOpener opener;
    int integrationRefreshID = 0;
    qsizetype startCount = 0;
    std::function<FakeReply(const RecordedRequest &)> answer = [](const RecordedRequest &) {
        return FakeReply::json(404, R"({"error":"No scripted reply"})");
    };
    // AppModel.reloadRepositories as the screen sees it.
    std::function<QCoro::Task<void>()> reloadRepositories = []() -> QCoro::Task<void> { co_return; };
};

} // namespace corvane::testing
