#pragma once

#include "platform/Cancellation.h"
#include "records/NativeBillingRecords.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

class APIClient;
class UrlOpener;

// The client of the service's billing endpoints: the workspace's plan, the
// hosted checkouts (the "team" subscription, a cloud balance top-up) and the
// billing portal session. Payment happens on the service's and the payment
// provider's web pages, opened in the browser; the client handles no card
// data and decides no entitlement.
//
// Each operation is one request through the REST client with its fixed
// caller label ("BillingService.…"); failures reach the caller unchanged as
// the client's errors. No state besides the client, no cache, no retry.
// Callers make one on the spot around AppModel's client and drop it when
// their task ends; the client must outlive every call (AppModel owns it).
class BillingService final {
public:
    // The checkout's own sentences, shown as they stand.
    static inline const QString checkoutNotConfigured =
        QStringLiteral("Billing checkout is not configured yet. Try again later.");
    static inline const QString checkoutFailed = QStringLiteral("Checkout could not be opened. Try again.");

    explicit BillingService(APIClient &apiClient);
    BillingService(const BillingService &) = delete;
    BillingService &operator=(const BillingService &) = delete;

    // GET /api/account/plan. Cancelling the token aborts the request.
    QCoro::Task<NativeBillingPlanDTO> loadPlan(CancellationToken cancellation = {});
    // POST /api/billing/checkout with {"plan":"team","client":"mac"}.
    QCoro::Task<NativeBillingCheckoutDTO> createCheckout();
    // POST /api/billing/cloud-credits/checkout with {"pack":…,"client":"mac"}.
    QCoro::Task<NativeBillingCheckoutDTO> createCloudBalanceCheckout(QString pack);
    // POST /api/billing/portal without a body.
    QCoro::Task<NativeBillingPortalDTO> createPortalSession();

    // The subscription checkout as the upgrade sheet runs it: asks for a
    // checkout, builds the hosted page's address from the trimmed
    // transaction id and opens it. Throws APIError::configuration with
    // checkoutNotConfigured for an id of only white space, and
    // APIError::invalidURL when the address cannot be formed, is no page
    // address (isOpenablePageURL) or the opener refuses it; request failures
    // pass on unchanged. The caller shows
    // NativeActionMessageMapper::message(error, checkoutFailed).
    QCoro::Task<void> openSubscriptionCheckout(UrlOpener &opener);

    // The hosted checkout page: the base address with "billing/checkout"
    // appended after exactly one slash, and the query "_ptxn=<id>&client=mac",
    // then "&kind=<kind>" when a kind is given. Every value is fully
    // percent-encoded, so none can add a parameter. The id is taken as given
    // (the caller trims it). None when the address cannot be formed.
    static std::optional<QUrl> checkoutPageURL(const QUrl &baseURL, const QString &transactionId,
                                               const std::optional<QString> &kind = std::nullopt);

    // Whether a billing page address may be handed to the browser: https
    // with a host, or plain http to a loopback address, which the service's
    // configuration admits for local use. Hosted payment pages live on the
    // payment provider's host, so no host list applies; every other scheme
    // (file:, a custom handler) is refused.
    static bool isOpenablePageURL(const QUrl &url);

private:
    APIClient &m_apiClient;
};

} // namespace corvane
