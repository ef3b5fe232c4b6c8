// The Billing & plan page of the Settings screen: the plan, the billing
// portal and the payment confirmation.

#include "features/settings/BillingService.h"
#include "features/settings/SettingsScreenModel.h"

#include "context/WorkspaceContext.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/ChangeNotification.h"
#include "platform/Error.h"
#include "platform/UrlOpener.h"
#include "records/CorvaneDateFormatting.h"
#include "platform/Settle.h"

#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

// Loads the billing plan of the selected workspace, turns it into the page's texts, and leads the
// user on to the billing portal or the upgrade sheet. loadBillingPlan feeds the rest: it stores a
// reply only if the workspace and load key are still those it started with, and retryBillingPlan
// and the payment confirmation both force it. After a checkout, confirmSubscriptionPayment repeats
// that load until the plan reads as active, the token is cancelled or time runs out. The model can
// be destroyed during a wait, so the coroutines look at a QPointer before touching members again.
void SettingsScreenModel::setShowingUpgrade(bool showing)
{
    if (assign(m_showingUpgrade, showing)) {
        Q_EMIT showingUpgradeChanged();
        Q_EMIT changed();
    }
}

// A reload with a plan already held does not count as progress, so the old plan can stay visible
// until the new one arrives.
bool SettingsScreenModel::showsPlanProgress() const
{
    return m_billingLoadState == CollectionLoadState::loading && !m_billingPlan;
}

// Opening the portal wins over the subscription state. With no plan held the title is the
// subscribe one, although pressBillingAction ignores presses until a plan is there.
QString SettingsScreenModel::billingActionTitle() const
{
    if (m_isOpeningBillingPortal)
        return openingTitle;
    if (m_billingPlan && m_billingPlan->subscriptionActive)
        return manageSubscriptionTitle;
    return subscribeTitle;
}

std::optional<QString> SettingsScreenModel::renewalText(const QLocale &locale, const QTimeZone &timeZone) const
{
    if (!m_billingPlan)
        return std::nullopt;
    return renewalText(*m_billingPlan, locale, timeZone);
}

// A missing date and one that cannot be parsed both give nullopt, so a caller has a single "no
// renewal line" case.
std::optional<QString> SettingsScreenModel::renewalText(const NativeBillingPlanDTO &plan, const QLocale &locale,
                                                        const QTimeZone &timeZone)
{
    if (!plan.renewalDate)
        return std::nullopt;
    // Read as every service timestamp is, fractions of a second included.
    const std::optional<CorvaneDateFormatting::Instant> renewal = CorvaneDateFormatting::parseDate(*plan.renewalDate);
    if (!renewal)
        return std::nullopt;
    return renewsPrefix + CorvaneDateFormatting::abbreviatedDateText(*renewal, locale, timeZone);
}

std::optional<QString> SettingsScreenModel::cloudHoursRemainingText() const
{
    if (!m_billingPlan || !m_billingPlan->cloudHours)
        return std::nullopt;
    return remainingTimeText(m_billingPlan->cloudHours->remainingSeconds);
}

QString SettingsScreenModel::remainingTimeText(qint64 seconds)
{
    // Negative input is raised to 0 and leftover seconds are cut off, not rounded: 7384 gives 7384
    // / 3600 = 2 and 184 / 60 = 3, so "2h 3m", while -5 gives "0h 0m".
    const qint64 remaining = std::max<qint64>(seconds, 0);
    return QString::number(remaining / 3600) + u"h "_s + QString::number(remaining % 3600 / 60) + u"m"_s;
}

void SettingsScreenModel::pressBillingAction()
{
    if (!m_billingPlan || m_isOpeningBillingPortal)
        return;
    if (m_billingPlan->subscriptionActive)
        startScreenTask(openBillingPortal(), u"SettingsScreenModel.openBillingPortal"_s);
    else
        setShowingUpgrade(true);
}

void SettingsScreenModel::retryBillingPlan()
{
    startScreenTask(loadBillingPlan(true, m_screenToken), u"SettingsScreenModel.loadBillingPlan"_s);
}

// A load without force returns early when this workspace's plan is already loaded. A failure keeps
// the plan held so far and adds a warning beside it.
QCoro::Task<void> SettingsScreenModel::loadBillingPlan(bool force, CancellationToken cancellation)
{
    QPointer<SettingsScreenModel> self(this);
    // The key and workspace are noted before the wait and compared after it. Without them, a slow
    // reply for one workspace could be stored after the user had switched to another.
    const QString key = loadKey();
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    APIClient *client = apiClient();
    if (!client) {
        setBillingLoadState(CollectionLoadState::failed);
        setBillingWarning(billingUnavailable);
        co_return;
    }
    // Only the selected workspace's plan counts as loaded: the Members page
    // must never go by another workspace's member limit.
    if (!force && m_billingLoadState == CollectionLoadState::loaded && m_billingPlanWorkspaceID == workspaceID)
        co_return;

    setBillingLoadState(CollectionLoadState::loading);
    setBillingWarning(std::nullopt);

    BillingService service(*client);
    Settled<NativeBillingPlanDTO> plan = co_await settle(service.loadPlan(cancellation));
    if (!self)
        co_return;

    const bool unchanged = loadKey() == key && selectedWorkspaceID() == workspaceID;
    if (plan.ok()) {
        if (unchanged && !cancellation.isCancelled()) {
            // Set ahead of setBillingPlan, which is given the changed signal: a listener reading
            // showsInviteMember then compares the new plan with its own workspace, not with the
            // previous one.
            m_billingPlanWorkspaceID = workspaceID;
            setBillingPlan(plan.take());
            setBillingLoadState(CollectionLoadState::loaded);
        }
    } else if (unchanged) {
        setBillingLoadState(CollectionLoadState::failed);
        // After a cancellation the error may be no more than the cancellation itself, so the fixed
        // text is used and the mapper is not asked.
        setBillingWarning(cancellation.isCancelled()
                              ? planLoadFailed
                              : NativeActionMessageMapper::message(plan.failure(), planLoadFailed));
    }
    // A reply dropped under the same key never leaves the page loading.
    if (loadKey() == key && m_billingLoadState == CollectionLoadState::loading) {
        setBillingLoadState(CollectionLoadState::failed);
        setBillingWarning(planLoadFailed);
    }
}

// A QCoro task runs at once up to its first suspension, so once there is a client the opening flag
// is set before a second press can be handled.
QCoro::Task<void> SettingsScreenModel::openBillingPortal()
{
    if (m_isOpeningBillingPortal)
        co_return;
    APIClient *client = apiClient();
    if (!client) {
        setBillingWarning(billingUnavailable);
        co_return;
    }
    QPointer<SettingsScreenModel> self(this);
    UrlOpener &opener = m_environment.urlOpener;
    setIsOpeningBillingPortal(true);
    setBillingWarning(std::nullopt);

    std::optional<QString> failure;
    try {
        BillingService service(*client);
        const NativeBillingPortalDTO portal = co_await service.createPortalSession();
        // The user has left the screen: nothing is opened behind their back.
        if (!self)
            co_return;
        // Only a page address goes to the browser; a file: or custom-scheme
        // address from the reply never does.
        const QUrl page(portal.url, QUrl::StrictMode);
        // The address test comes first, so a refused address never reaches the opener. A refusal
        // and a failed open are thrown alike and become a warning in the catch below.
        if (!BillingService::isOpenablePageURL(page) || !opener.open(page))
            throw APIError::configuration(portalURLUnavailable);
    } catch (...) {
        // The text is only kept here: the exception may arrive after the model is gone, so members
        // wait for the check that follows.
        failure = NativeActionMessageMapper::message(std::current_exception(), portalFailed);
    }
    if (!self)
        co_return;
    if (failure)
        setBillingWarning(failure);
    setIsOpeningBillingPortal(false);
}

QCoro::Task<void> SettingsScreenModel::confirmPaymentAfterCheckout()
{
    // The cloud balance top-up is not offered, so a return from the
    // checkout is always the subscription's.
    co_await confirmSubscriptionPayment();
}

// At least one load runs before the deadline is looked at. A failed load does not end the loop,
// which simply tries again after the interval.
QCoro::Task<void> SettingsScreenModel::confirmSubscriptionPayment()
{
    if (m_isConfirmingBilling)
        co_return;
    QPointer<SettingsScreenModel> self(this);
    const CancellationToken token = m_screenToken;
    const MonotonicClock clock = m_environment.monotonicClock;
    // Copied into the coroutine's frame, so the sleeper being awaited does not go away with the
    // model.
    const Sleeper sleep = m_environment.sleep;
    setIsConfirmingBilling(true);

    const auto deadline = clock() + confirmationWindow;
    // Reads through the captured this, so call it only after self has been checked, with no wait
    // in between.
    const auto isActive = [this] { return m_billingPlan && m_billingPlan->subscriptionActive; };
    bool timedOut = false;
    for (;;) {
        co_await loadBillingPlan(true, token);
        if (!self)
            co_return;
        if (isActive() || token.isCancelled())
            break;
        if (clock() >= deadline) {
            timedOut = true;
            break;
        }
        try {
            // A cancelled token ends the loop after the next load, unless the deadline checked
            // just below ends it first.
            co_await sleep(confirmationInterval, token);
        } catch (const CancellationError &) {
            // A wait cut short counts as finished.
        }
        if (!self)
            co_return;
        if (clock() >= deadline) {
            timedOut = true;
            break;
        }
    }
    // Another load, such as a retry, may have brought an active plan during the last sleep, so the
    // state is read again before warning.
    if (timedOut && !isActive())
        setBillingWarning(subscriptionStillConfirming);
    setIsConfirmingBilling(false);
}

// The plan's workspace id is a separate field that this setter leaves alone, so whoever stores a
// plan must set that as well.
void SettingsScreenModel::setBillingPlan(std::optional<NativeBillingPlanDTO> plan)
{
    assign(this, m_billingPlan, std::move(plan), &SettingsScreenModel::changed);
}

void SettingsScreenModel::setBillingLoadState(CollectionLoadState state)
{
    assign(this, m_billingLoadState, state, &SettingsScreenModel::changed);
}

void SettingsScreenModel::setBillingWarning(std::optional<QString> warning)
{
    assign(this, m_billingWarning, std::move(warning), &SettingsScreenModel::changed);
}

// Both lock and display state: while it is set, pressBillingAction and openBillingPortal refuse to
// start and billingActionTitle shows the opening text.
void SettingsScreenModel::setIsOpeningBillingPortal(bool opening)
{
    assign(this, m_isOpeningBillingPortal, opening, &SettingsScreenModel::changed);
}

void SettingsScreenModel::setIsConfirmingBilling(bool confirming)
{
    assign(this, m_isConfirmingBilling, confirming, &SettingsScreenModel::changed);
}

} // namespace corvane
