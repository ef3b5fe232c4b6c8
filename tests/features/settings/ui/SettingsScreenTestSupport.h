#pragma once

#include "app/model/AppModelScreenContext.h"
#include "app/model/AppModelTestSupport.h"
#include "app/ui/SettingsWiring.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "app/model/ServiceIntegrations.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/settings/ui/NativeUpgradeSheet.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "ui/kit/KitTesting.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLabel>
#include <QTest>

#include <memory>
#include <tuple>

namespace corvane::testing {

// A signed-in application model on the loopback fakes with one ready
// workspace, whose plan and checkout the test serves, and the Settings
// screen over it.
class SettingsScreenTest : public AppModelTest {
protected:
    static constexpr const char *planPath = "/api/account/plan";
    static constexpr const char *checkoutPath = "/api/billing/checkout";
    static constexpr const char *portalPath = "/api/billing/portal";

    void SetUp() override
    {
        useLook(ColorScheme::light);
        serveReadyWorkspace();
    }

    void start()
    {
        makeModel();
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    }

    // As start(), with the integration service the app makes on the REST
    // client.
    void startWithIntegrations()
    {
        model.reset();
        AppModelEnvironment settings = environment();
        settings.makeIntegrations = ServiceIntegrations::make;
        model = std::make_unique<AppModel>(std::move(settings));
        signIn();
        ASSERT_TRUE(eventually([&] { return model->contextLoad().isContextReady(); }));
    }

    static constexpr const char *integrationsPath = "/api/v1/integrations";
    static constexpr const char *gitHubSetupPath = "/api/github/setup";
    static constexpr const char *gitHubIntegrationPath = "/api/v1/integrations/github";

    void servePlan(const NativeBillingPlanDTO &plan) { serve("GET", planPath, planReply(plan)); }

    // The service's list of connections: each row a provider, its status
    // word ("connected", "needs_reauth", ...) and an account name or none.
    static FakeReply integrationsReply(const QList<std::tuple<QString, QString, std::optional<QString>>> &rows)
    {
        QJsonArray list;
        for (const auto &[provider, status, accountName] : rows) {
            QJsonObject row{{u"provider"_s, provider}, {u"status"_s, status}};
            if (accountName)
                row.insert(u"accountName"_s, *accountName);
            list.append(row);
        }
        return jsonReply(200, QJsonObject{{u"integrations"_s, list}});
    }

    // One provider's key status; an empty hint is sent as it is, none is
    // left out.
    static FakeReply connectionReply(bool connected, const std::optional<QString> &keyHint = std::nullopt)
    {
        QJsonObject body{{u"connected"_s, connected}};
        if (keyHint)
            body.insert(u"keyHint"_s, *keyHint);
        return jsonReply(200, body);
    }
    static QByteArray providerPath(const char *provider) { return QByteArray("/api/ai-provider/") + provider; }
    static inline const QList<const char *> providerPaths{"openai", "openrouter", "gemini",
                                                          "ollama", "opencode",   "anthropic"};
    // Every provider answers "not connected" unless the test says more.
    void serveProvidersNotConnected()
    {
        for (const char *provider : providerPaths)
            serve("GET", providerPath(provider), connectionReply(false));
    }
    void serveCheckout(const QString &transactionId)
    {
        serve("POST", checkoutPath, jsonReply(200, QJsonObject{{u"transactionId"_s, transactionId}}));
    }

    // Three members, a pending invitation and an expired one.
    static constexpr const char *membersPath = "/api/v1/workspaces/ws-1/members";
    static QJsonObject member(const QString &userId, const QString &name, const QString &email, const QString &role)
    {
        return QJsonObject{{u"userId"_s, userId},
                           {u"displayName"_s, name},
                           {u"email"_s, email},
                           {u"role"_s, role},
                           {u"status"_s, u"active"_s}};
    }
    static QJsonObject invitation(const QString &id, const QString &email, const QString &status)
    {
        return QJsonObject{{u"id"_s, id},         {u"email"_s, email},
                           {u"role"_s, u"member"_s}, {u"status"_s, status},
                           {u"expiresAt"_s, u"2030-01-08T10:00:00Z"_s}, {u"createdAt"_s, u"2030-01-01T10:00:00Z"_s}};
    }
    static FakeReply membersReply()
    {
        const QJsonArray members{member(u"u-1"_s, u"Ada Lindqvist"_s, u"ada@example.com"_s, u"owner"_s),
                                 member(u"u-2"_s, u"Max Okafor"_s, u"max@northwind.test"_s, u"member"_s),
                                 member(u"u-3"_s, u"Priya Raman"_s, u"priya@northwind.test"_s, u"member"_s)};
        const QJsonArray invitations{invitation(u"inv-1"_s, u"sam@northwind.test"_s, u"pending"_s),
                                     invitation(u"inv-2"_s, u"lee@northwind.test"_s, u"expired"_s)};
        return jsonReply(200, QJsonObject{{u"workspace"_s, QJsonObject{{u"id"_s, u"ws-1"_s}, {u"name"_s, u"Acme"_s}}},
                                          {u"members"_s, members},
                                          {u"invitations"_s, invitations}});
    }

    SettingsPlaceholderView &makeScreen(QSize size = QSize(1000, 720))
    {
        // As the shell makes it, over a context at the model's zoom.
        std::unique_ptr<ScreenContext> made = screenContextOf(*model);
        screen.reset(makeSettingsView(*model, *made));
        context = std::move(made);
        screen->resize(size);
        return *screen;
    }

    // The upgrade sheet as the screen opens it, over a context of its own
    // at the model's zoom.
    std::unique_ptr<NativeUpgradeSheet> makeUpgradeSheet(QWidget &host)
    {
        sheetContext = screenContextOf(*model);
        return std::make_unique<NativeUpgradeSheet>(*sheetContext, [this] { return model->apiClient(); }, &host);
    }

    // Chooses the section as a click on its sidebar row would.
    void choose(SettingsSection section)
    {
        auto *row = qobject_cast<QAbstractButton *>(screen->sidebarRow(section));
        ASSERT_NE(row, nullptr);
        row->click();
    }

    // Waits until the plan load that the screen runs has ended.
    bool planSettled()
    {
        return eventually([&] {
            const CollectionLoadState state = screen->screenModel().billingLoadState();
            return state == CollectionLoadState::loaded || state == CollectionLoadState::failed;
        });
    }

    template <typename Widget = QWidget>
    Widget *find(const QWidget &root, const char *name) const
    {
        return root.findChild<Widget *>(QString::fromLatin1(name));
    }

    std::unique_ptr<ScreenContext> context;
    std::unique_ptr<ScreenContext> sheetContext;
    std::unique_ptr<SettingsPlaceholderView> screen;
};

} // namespace corvane::testing
