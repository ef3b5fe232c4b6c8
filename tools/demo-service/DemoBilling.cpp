/*
 * Answers the demo's billing requests from a plan object kept in each workspace. Asking for a
 * checkout changes no plan: it files a new transaction id with the workspace's id. Opening the
 * checkout page with that id changes the plan in place and drops the transaction, and the next
 * plan request returns the result. Bad requests end in refuse or refuseNotFound, which must not
 * return, since the code after them counts on the check having passed.
 */
#include "DemoService.h"

#include "private/DemoReplies.h"

#include <QDateTime>

namespace corvane::demo {

using testing::FakeReply;
using testing::RecordedRequest;

namespace {

// Ten hours, counted in seconds.
constexpr qint64 cycleAllowanceSeconds = 36'000;

// The service's timestamps carry milliseconds.
QString timestamp(const QDateTime &time)
{
    // Converting to UTC first makes the text end in Z whatever zone the time carried.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QJsonObject cloudHours(qint64 usedSeconds, const QDateTime &periodEnd)
{
    // With 9,900 seconds used, 26,100 of the 36,000 remain. Nothing is clamped, so usedSeconds
    // must stay between 0 and the allowance.
    return QJsonObject{{u"allowanceSeconds"_s, cycleAllowanceSeconds},
                       {u"usedSeconds"_s, usedSeconds},
                       {u"reservedSeconds"_s, 0},
                       {u"remainingSeconds"_s, cycleAllowanceSeconds - usedSeconds},
                       {u"periodStartsAt"_s, timestamp(periodEnd.addDays(-30))},
                       {u"periodEndsAt"_s, timestamp(periodEnd)}};
}

} // namespace

// The first workspace pays, mid-cycle with hours left; the others have no
// subscription, so their page offers one.
QJsonObject DemoService::initialPlan(const QJsonObject &summary, bool subscribed)
{
    QJsonObject plan{{u"product"_s, u"corvane"_s},
                     {u"workspaceId"_s, summary.value(u"id"_s)},
                     {u"workspaceName"_s, summary.value(u"name"_s)},
                     {u"workspaceRole"_s, summary.value(u"role"_s)},
                     {u"plan"_s, subscribed ? u"team"_s : u"free"_s},
                     {u"status"_s, subscribed ? u"active"_s : u"inactive"_s},
                     {u"memberLimit"_s, subscribed ? 10 : 3},
                     {u"subscriptionActive"_s, subscribed}};
    if (subscribed) {
        // One date serves as renewal and as the period's end, so the two agree; 18 days ahead puts
        // the start of the 30-day period 12 days back.
        const QDateTime renewal = QDateTime::currentDateTimeUtc().addDays(18);
        plan.insert(u"subscriptionId"_s, u"sub_demo_northwind"_s);
        plan.insert(u"billingProduct"_s, u"corvane_cloud"_s);
        plan.insert(u"renewalDate"_s, timestamp(renewal));
        plan.insert(u"cloudBalance"_s,
                    QJsonObject{{u"balanceCents"_s, 1500}, {u"reservedCents"_s, 0}, {u"availableCents"_s, 1500}});
        plan.insert(u"cloudHours"_s, cloudHours(9'900, renewal));
    }
    return plan;
}

// GET /api/account/plan; POST /api/billing/checkout and
// /api/billing/cloud-credits/checkout (a transaction the demo checkout page
// completes); POST /api/billing/portal (the demo portal page).
FakeReply DemoService::answerBilling(const Call &call)
{
    const QStringList &s = call.segments;
    Workspace &workspace = currentWorkspace(call);
    if (segmentsAre(s, {u"account", u"plan"})) {
        requireMethod(call.method, {"GET"});
        return jsonReply(workspace.plan);
    }
    if (segmentsAre(s, {u"billing", u"checkout"}) || segmentsAre(s, {u"billing", u"cloud-credits", u"checkout"})) {
        requireMethod(call.method, {"POST"});
        if (call.body.value(u"client"_s).toString().isEmpty())
            refuse(400, u"invalid_request"_s, u"Name the client that asks for the checkout."_s);
        // Both checkout paths file the same record; what was bought is decided later by the page's
        // kind parameter.
        const QString transaction = newId(u"txn"_s);
        m_checkouts.insert(transaction, workspace.summary.value(u"id"_s).toString());
        return jsonReply(QJsonObject{{u"transactionId"_s, transaction}});
    }
    if (segmentsAre(s, {u"billing", u"portal"})) {
        requireMethod(call.method, {"POST"});
        return jsonReply(QJsonObject{{u"url"_s, apiURL().toString() + u"/demo/billing-portal"_s}});
    }
    refuseNotFound();
}

// GET /billing/checkout?_ptxn=…: the hosted checkout page, opened in the
// browser without credentials. Opening it completes the payment: the
// workspace's subscription turns active, and the page links back to the app
// the way the service's success page does.
FakeReply DemoService::answerCheckoutPage(const RecordedRequest &request)
{
    requireMethod(request.method, {"GET"});
    const QUrlQuery query(QString::fromUtf8(request.query.value_or(QByteArray())));
    const QString transaction = query.queryItemValue(u"_ptxn"_s, QUrl::FullyDecoded);
    const auto checkout = m_checkouts.constFind(transaction);
    // The end test comes first because the second test dereferences the iterator. Checking the
    // workspace too keeps the [] below from being used with an unknown id.
    if (checkout == m_checkouts.constEnd() || !m_workspaces.contains(*checkout))
        refuse(404, u"unknown_transaction"_s, u"This checkout is unknown or has expired."_s);
    Workspace &workspace = m_workspaces[*checkout];
    // Escaped because the name goes into the page's HTML.
    const QString name = workspace.summary.value(u"name"_s).toString().toHtmlEscaped();
    if (query.queryItemValue(u"kind"_s) == u"cloud-balance") {
        QJsonObject balance = workspace.plan.value(u"cloudBalance"_s).toObject();
        // A balance of 1,500 cents becomes 2,500; a plan without a balance reads as 0 and ends at
        // 1,000. toObject gives a copy, hence the insert afterwards.
        const qint64 cents = balance.value(u"balanceCents"_s).toInteger() + 1000;
        balance = QJsonObject{{u"balanceCents"_s, cents}, {u"reservedCents"_s, 0}, {u"availableCents"_s, cents}};
        workspace.plan.insert(u"cloudBalance"_s, balance);
    } else if (!workspace.plan.value(u"subscriptionActive"_s).toBool()) {
        // Reached only while no subscription is active; an active one keeps its plan and renewal
        // date, though the transaction is still used up.
        const QDateTime renewal = QDateTime::currentDateTimeUtc().addDays(30);
        workspace.plan.insert(u"plan"_s, u"team"_s);
        workspace.plan.insert(u"status"_s, u"active"_s);
        workspace.plan.insert(u"subscriptionActive"_s, true);
        workspace.plan.insert(u"subscriptionId"_s, newId(u"sub"_s));
        workspace.plan.insert(u"renewalDate"_s, timestamp(renewal));
        workspace.plan.insert(u"cloudHours"_s, cloudHours(0, renewal));
    }
    // Makes the transaction good for one visit: loading the page again gets the 404 instead of
    // adding another 1,000 cents. The iterator is invalid from here on.
    m_checkouts.remove(transaction);
    const QString body = u"<p>The demo payment for <b>"_s + name
        + u"</b> went through. Nothing was charged.</p><p><a href=\"corvane://billing/success\">Return to "
          u"Corvane</a></p>"_s;
    return FakeReply::text(200, htmlPage(u"Payment complete"_s, body).toUtf8(),
                           QByteArrayLiteral("text/html; charset=utf-8"));
}

FakeReply DemoService::answerBillingPortalPage() const
{
    const QString body = u"<p>In the service, the payment provider's portal shows the invoices and the payment "
                         u"method here. The demo keeps none.</p>"_s;
    return FakeReply::text(200, htmlPage(u"Billing portal"_s, body).toUtf8(), QByteArrayLiteral("text/html; charset=utf-8"));
}

} // namespace corvane::demo
