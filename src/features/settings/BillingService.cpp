/*
 * Sends the billing requests through the shared API client and opens the hosted checkout page in
 * the browser. Four operations are a single request each, decoded into its record.
 * openSubscriptionCheckout chains the steps: it creates a checkout, builds the page address from
 * the returned transaction id, checks that address and only then hands it to the opener.
 */
#include "features/settings/BillingService.h"

#include "core/APIClient.h"
#include "core/APIConfiguration.h"
#include "core/APIError.h"
#include "platform/UrlOpener.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

namespace Caller {
const QString loadPlan = u"BillingService.loadPlan"_s;
const QString createCheckout = u"BillingService.createCheckout"_s;
const QString createCloudBalanceCheckout = u"BillingService.createCloudBalanceCheckout"_s;
const QString createPortalSession = u"BillingService.createPortalSession"_s;
} // namespace Caller

// Used in both request bodies and in the page's query, so the service is given the same client
// value in each place.
const QString checkoutClient = u"mac"_s;

struct NativeBillingCheckoutRequest {
    QString plan;
    QString client;

    // Ties each JSON key to its member, so renaming a member leaves the key sent to the service
    // unchanged.
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("plan", &NativeBillingCheckoutRequest::plan),
                          json::required("client", &NativeBillingCheckoutRequest::client)};
    }
};

struct NativeCloudBalanceCheckoutRequest {
    QString pack;
    QString client;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("pack", &NativeCloudBalanceCheckoutRequest::pack),
                          json::required("client", &NativeCloudBalanceCheckoutRequest::client)};
    }
};

} // namespace

BillingService::BillingService(APIClient &apiClient) : m_apiClient(apiClient) {}

QCoro::Task<NativeBillingPlanDTO> BillingService::loadPlan(CancellationToken cancellation)
{
    APIClient &client = m_apiClient;
    GetOptions options{.caller = Caller::loadPlan, .cancellation = std::move(cancellation)};
    co_return co_await client.get<NativeBillingPlanDTO>(u"/api/account/plan"_s, std::move(options));
}

QCoro::Task<NativeBillingCheckoutDTO> BillingService::createCheckout()
{
    APIClient &client = m_apiClient;
    NativeBillingCheckoutRequest body{.plan = u"team"_s, .client = checkoutClient};
    RequestOptions options{.caller = Caller::createCheckout};
    co_return co_await client.postJSON<NativeBillingCheckoutDTO>(u"/api/billing/checkout"_s, std::move(body),
                                                                 std::move(options));
}

QCoro::Task<NativeBillingCheckoutDTO> BillingService::createCloudBalanceCheckout(QString pack)
{
    APIClient &client = m_apiClient;
    NativeCloudBalanceCheckoutRequest body{.pack = std::move(pack), .client = checkoutClient};
    RequestOptions options{.caller = Caller::createCloudBalanceCheckout};
    co_return co_await client.postJSON<NativeBillingCheckoutDTO>(u"/api/billing/cloud-credits/checkout"_s,
                                                                 std::move(body), std::move(options));
}

QCoro::Task<NativeBillingPortalDTO> BillingService::createPortalSession()
{
    APIClient &client = m_apiClient;
    RequestOptions options{.caller = Caller::createPortalSession};
    co_return co_await client.post<NativeBillingPortalDTO>(u"/api/billing/portal"_s, std::move(options));
}

QCoro::Task<void> BillingService::openSubscriptionCheckout(UrlOpener &opener)
{
    // Taken before the first wait, so nothing after it reads a member of the service object; the
    // helpers used later are static.
    APIClient &client = m_apiClient;
    const NativeBillingCheckoutDTO checkout = co_await createCheckout();
    const QString transactionId = checkout.transactionId.trimmed();
    if (transactionId.isEmpty())
        throw APIError::configuration(checkoutNotConfigured);
    // The condition below stops at its first failure, so the opener is asked only after the
    // address has been formed and accepted.
    const std::optional<QUrl> page = checkoutPageURL(client.baseURL(), transactionId);
    // A refused open fails like an address that cannot be formed: the sheet
    // stays open with its fallback instead of closing on nothing.
    if (!page || !isOpenablePageURL(*page) || !opener.open(*page))
        throw APIError::invalidURL();
}

std::optional<QUrl> BillingService::checkoutPageURL(const QUrl &baseURL, const QString &transactionId,
                                                    const std::optional<QString> &kind)
{
    // A relative base has no scheme, so no page address could be built on it.
    if (!baseURL.isValid() || baseURL.isRelative())
        return std::nullopt;
    // Read in encoded form so that an escape such as %2F in the base stays one and does not become
    // a path separator. Dropping all trailing slashes turns "/app//" into "/app/billing/checkout",
    // and an empty path gives "/billing/checkout".
    QString path = baseURL.path(QUrl::FullyEncoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    path += u"/billing/checkout"_s;

    QString query;
    // Encoding a value can throw; that is reported as no address, like the other failures here.
    try {
        query = u"_ptxn="_s + APIClient::queryValue(transactionId) + u"&client="_s + checkoutClient;
        if (kind)
            query += u"&kind="_s + APIClient::queryValue(*kind);
    } catch (const APIError &) {
        return std::nullopt;
    }

    // Starting from a copy keeps the base's scheme, host and port.
    QUrl page = baseURL;
    // The path is already encoded. setPath's default mode would take each percent sign literally
    // and encode it a second time, giving %252F for %2F.
    page.setPath(path, QUrl::TolerantMode);
    page.setQuery(query, QUrl::TolerantMode);
    // A null string removes a fragment of the base altogether, including its # sign.
    page.setFragment(QString());
    if (!page.isValid())
        return std::nullopt;
    return page;
}

bool BillingService::isOpenablePageURL(const QUrl &url)
{
    // A valid QUrl can still lack a host, as a file address does, so the host is checked
    // separately.
    return url.isValid() && !url.host().isEmpty() && APIConfiguration::isPrivateTransport(url);
}

} // namespace corvane
