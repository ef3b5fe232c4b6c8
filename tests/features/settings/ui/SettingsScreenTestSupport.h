#pragma once

#include "app/model/AppModelTestSupport.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/SettingsTestSupport.h"
#include "features/settings/ui/NativeUpgradeSheet.h"
#include "features/settings/ui/SettingsPlaceholderView.h"
#include "ui/kit/KitTesting.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <memory>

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
        ASSERT_TRUE(eventually([&] { return model->isContextReady(); }));
    }

    void servePlan(const NativeBillingPlanDTO &plan) { serve("GET", planPath, planReply(plan)); }
    void serveCheckout(const QString &transactionId)
    {
        serve("POST", checkoutPath, jsonReply(200, QJsonObject{{u"transactionId"_s, transactionId}}));
    }

    SettingsPlaceholderView &makeScreen(QSize size = QSize(1000, 720))
    {
        screen = std::make_unique<SettingsPlaceholderView>(*model, model->layoutMetrics().scale);
        screen->resize(size);
        return *screen;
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

    std::unique_ptr<SettingsPlaceholderView> screen;
};

} // namespace corvane::testing
