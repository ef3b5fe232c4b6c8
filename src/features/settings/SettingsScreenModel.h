#pragma once

#include "features/settings/SettingsSection.h"
#include "platform/Cancellation.h"
#include "platform/MonotonicClock.h"
#include "platform/Sleep.h"
#include "records/CollectionLoadState.h"
#include "records/NativeBillingRecords.h"
#include "records/PersonalRunnerFeatureFlags.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class APIClient;
class AppActivation;
class UrlOpener;
class WorkspaceContext;

// What the Settings screen takes of the application model. Every reference
// and pointer must outlive the screen (AppModel owns them all).
struct SettingsScreenEnvironment {
    // AppModel's REST client, asked at each use; null while the app
    // configuration is incomplete, and every billing operation then says so.
    std::function<APIClient *()> apiClient;
    WorkspaceContext &workspaceContext;
    // AppModel.integrationRefreshID, asked at each use; the screen hears of
    // a change through integrationRefreshIDDidChange().
    std::function<int()> integrationRefreshID;
    UrlOpener &urlOpener;
    // Announces that the app became active; null: never.
    AppActivation *activation = nullptr;
    // The personal-runner switch, asked each time the sidebar is built.
    std::function<bool()> isPersonalRunnerUIEnabled = PersonalRunnerFeatureFlags::isSettingsUIEnabled;
    // The payment confirmation's deadline and its waits between reads; a
    // wait must end with CancellationError once its token is cancelled.
    MonotonicClock monotonicClock = systemMonotonicClock();
    Sleeper sleep = sleepFor;
};

// The Settings screen without its widgets: the chosen section, the load key,
// the one section task per key, both observers, and the state and actions
// of the pages built so far (Billing & plan; Appearance needs none here).
// The pages of later work (workspace, members, integrations, AI provider,
// personal runner, account) have their place in loadSelectedSection() and
// their state beside the billing block.
//
// The section task starts with the screen and again whenever loadKey()
// changes ("<workspace id or none>:<integration refresh id>:<section>");
// the previous one is cancelled first, which aborts its request. Each load
// records the key (and the workspace) when it starts and writes its reply
// only while its task is not cancelled and both still hold, so a late reply
// of another workspace or section is dropped. Work started through
// runIfBillingSelected() and by the page's buttons is not tied to the key:
// its loads follow the same rule.
//
// Lives on the main thread; every task resumes there. Tasks hold the screen
// through a QPointer and write nothing once it is gone; destroying the
// screen also cancels everything it started, which aborts the requests. No
// operation throws: failures become the page's warning sentence. Every
// change emits changed() after its own signal.
class SettingsScreenModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsScreenModel)

public:
    // ---- sentences shown to the user, as they stand
    static inline const QString billingUnavailable =
        QStringLiteral("Billing is unavailable until your account is ready.");
    static inline const QString planLoadFailed = QStringLiteral("Your plan could not be loaded. Try again.");
    static inline const QString portalURLUnavailable = QStringLiteral("Billing portal URL was unavailable.");
    static inline const QString portalFailed = QStringLiteral("Billing portal could not be opened. Try again.");
    static inline const QString subscriptionStillConfirming = QStringLiteral(
        "Payment received. Paddle is still confirming your Workspace subscription. Try again shortly.");
    static inline const QString personalRunnerNeedsSignIn =
        QStringLiteral("Personal Runner is available after signing in.");

    // ---- the billing page's fixed texts
    static inline const QString loadingPlanText = QStringLiteral("Loading plan…");
    static inline const QString planTitle = QStringLiteral("Corvane Cloud");
    static inline const QString planPrice = QStringLiteral("$12 / month");
    static inline const QString planInclusions = QStringLiteral(
        "10 cloud execution hours · 2 concurrent agent tasks per user · AI provider usage billed separately");
    static inline const QString renewsPrefix = QStringLiteral("Renews ");
    static inline const QString openingTitle = QStringLiteral("Opening…");
    static inline const QString manageSubscriptionTitle = QStringLiteral("Manage subscription");
    static inline const QString subscribeTitle = QStringLiteral("Subscribe to Corvane Cloud");
    static inline const QString cloudHoursTitle = QStringLiteral("Cloud hours remaining");
    static inline const QString cloudHoursNote =
        QStringLiteral("Queue time does not consume hours. No automatic overages.");

    // The payment confirmation reads the plan for this long, this far apart.
    static constexpr std::chrono::milliseconds confirmationWindow{20000};
    static constexpr std::chrono::milliseconds confirmationInterval{1500};

    // Starts the section task of the first section (Workspace: it loads
    // nothing) and the observers of the workspace and of app activation.
    explicit SettingsScreenModel(SettingsScreenEnvironment environment, QObject *parent = nullptr);
    ~SettingsScreenModel() override;

    // ---- the frame
    SettingsSection selectedSection() const { return m_selectedSection; }
    // Restarts the section task when the section really changes.
    void setSelectedSection(SettingsSection section);
    // The sidebar's sections; the personal-runner switch is read anew.
    QList<SettingsSection> visibleSections() const;
    QString loadKey() const;
    // Whether the task of the current key is still running.
    bool isSectionLoadRunning() const { return m_isSectionLoadRunning; }
    // Whether the app model has a REST client (the Personal Runner page
    // shows personalRunnerNeedsSignIn without one).
    bool hasAPIClient() const;

    // Starts the operation as a task of its own when Billing is the chosen
    // section, else does nothing; keeps no handle.
    void runIfBillingSelected(std::function<QCoro::Task<void>()> operation);

    // ---- observers, wired by the screen to AppModel's change signals
    // The integration refresh id changed: the key may have too.
    void integrationRefreshIDDidChange();
    // The billing-success link came back: confirms the payment when Billing
    // is shown, else does nothing.
    void billingRefreshIDDidChange();
    // The app became active: reloads the plan when Billing is shown. Called
    // by the activation observer, and by tests.
    void appDidBecomeActive();

    // ---- Billing & plan state
    const std::optional<NativeBillingPlanDTO> &billingPlan() const { return m_billingPlan; }
    CollectionLoadState billingLoadState() const { return m_billingLoadState; }
    const std::optional<QString> &billingWarning() const { return m_billingWarning; }
    bool showingUpgrade() const { return m_showingUpgrade; }
    void setShowingUpgrade(bool showing);
    bool isOpeningBillingPortal() const { return m_isOpeningBillingPortal; }
    bool isConfirmingBilling() const { return m_isConfirmingBilling; }

    // ---- what the billing page shows, from that state
    // The progress line "Loading plan…" instead of the plan: the first load.
    bool showsPlanProgress() const;
    // "Opening…", "Manage subscription" or "Subscribe to Corvane Cloud".
    QString billingActionTitle() const;
    bool isBillingActionEnabled() const { return !m_isOpeningBillingPortal; }
    // "Renews " and the abbreviated date in the locale, or none when the
    // plan has no renewal date that parses as a service timestamp.
    std::optional<QString> renewalText(const QLocale &locale = QLocale(),
                                       const QTimeZone &timeZone = QTimeZone::systemTimeZone()) const;
    // The cloud hours card's time, none without cloud hours.
    std::optional<QString> cloudHoursRemainingText() const;
    // "3h 20m": whole hours and minutes of the seconds, 0 for a negative
    // count.
    static QString remainingTimeText(qint64 seconds);
    static std::optional<QString> renewalText(const NativeBillingPlanDTO &plan, const QLocale &locale,
                                              const QTimeZone &timeZone);

    // ---- Billing & plan actions; none throws
    // The plan card's button: the portal when the subscription is active,
    // else the upgrade sheet.
    void pressBillingAction();
    // The warning card's Retry: a forced load of the plan.
    void retryBillingPlan();

    // Loads the plan into billingPlan. Without a client: failed with
    // billingUnavailable, nothing sent. With force false the load is skipped
    // while the plan of the selected workspace is loaded; a plan loaded for
    // another workspace does not count. Cancelling the token aborts the
    // request and drops its reply.
    QCoro::Task<void> loadBillingPlan(bool force, CancellationToken cancellation = {});
    // Asks for a portal session and opens its page; a second call while one
    // runs is ignored. An address that is no page address
    // (BillingService::isOpenablePageURL) or that the opener refuses fails
    // with portalURLUnavailable.
    QCoro::Task<void> openBillingPortal();
    // After a payment: reads the plan at once and then every 1.5 seconds
    // until it shows an active subscription or 20 seconds have passed, then
    // warns subscriptionStillConfirming. One at a time.
    QCoro::Task<void> confirmPaymentAfterCheckout();

Q_SIGNALS:
    void changed();
    void selectedSectionChanged();
    void isSectionLoadRunningChanged();
    void billingPlanChanged();
    void billingLoadStateChanged();
    void billingWarningChanged();
    void showingUpgradeChanged();
    void isOpeningBillingPortalChanged();
    void isConfirmingBillingChanged();

private:
    std::optional<QString> selectedWorkspaceID() const;
    APIClient *apiClient() const;

    // Cancels the running section task when the key changed, and starts the
    // task of the new key.
    void restartSectionTaskIfKeyChanged();
    void startSectionTask();
    QCoro::Task<void> runSectionTask(CancellationToken token, quint64 run);
    QCoro::Task<void> loadSelectedSection(CancellationToken token);
    // Starts a task that no key owns; the screen's own token ends it with
    // the screen.
    void startScreenTask(QCoro::Task<void> task, QString operation);
    QCoro::Task<void> confirmSubscriptionPayment();

    void setIsSectionLoadRunning(bool running);
    void setBillingPlan(std::optional<NativeBillingPlanDTO> plan);
    void setBillingLoadState(CollectionLoadState state);
    void setBillingWarning(std::optional<QString> warning);
    void setIsOpeningBillingPortal(bool opening);
    void setIsConfirmingBilling(bool confirming);

    SettingsScreenEnvironment m_environment;
    // Cancelled (after the screen is gone) when the screen is destroyed.
    CancellationToken m_screenToken = CancellationToken::create();

    // ---- the frame
    SettingsSection m_selectedSection = SettingsSection::workspace;
    std::optional<QString> m_sectionTaskKey;
    CancellationToken m_sectionToken;
    quint64 m_sectionRun = 0;
    bool m_isSectionLoadRunning = false;

    // ---- Billing & plan
    std::optional<NativeBillingPlanDTO> m_billingPlan;
    // The workspace selected when the shown plan's load started.
    std::optional<QString> m_billingPlanWorkspaceID;
    CollectionLoadState m_billingLoadState = CollectionLoadState::idle;
    std::optional<QString> m_billingWarning;
    bool m_showingUpgrade = false;
    bool m_isOpeningBillingPortal = false;
    bool m_isConfirmingBilling = false;
};

} // namespace corvane
