#pragma once

#include "core/SessionProviding.h"
#include "records/NativeBillingRecords.h"
#include "records/RecordCodec.h"
#include "support/FakeService.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

// Plans as the service sends them, and a session whose workspace follows
// the screen's, for the billing service and Settings screen tests.
namespace corvane::testing {

using namespace Qt::Literals::StringLiterals;

// A signed-in session; the workspace it sends is asked of the test.
class FakeSettingsSession final : public SessionProviding {
public:
    std::function<std::optional<QString>()> workspace = [] { return std::optional<QString>(); };

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString>) override
    {
        co_return std::optional<QString>(u"token-abc"_s);
    }
    QCoro::Task<std::optional<QString>> workspaceId() override { co_return workspace(); }
    QCoro::Task<std::optional<QString>> currentUserId() override { co_return std::optional<QString>(); }
};

// A plan with only what the service must send.
inline NativeBillingPlanDTO basicPlan(bool subscriptionActive = false)
{
    return NativeBillingPlanDTO{.product = u"corvane"_s,
                                .plan = subscriptionActive ? u"team"_s : u"free"_s,
                                .status = subscriptionActive ? u"active"_s : u"inactive"_s,
                                .subscriptionActive = subscriptionActive};
}

// An active plan of the named workspace with its renewal and cloud hours.
inline NativeBillingPlanDTO activePlan(const QString &workspaceId = u"ws-a"_s)
{
    NativeBillingPlanDTO plan = basicPlan(true);
    plan.workspaceId = workspaceId;
    plan.renewalDate = u"2027-01-15T10:00:00Z"_s;
    plan.cloudHours = NativeBillingPlanDTO::CloudHours{
        .allowanceSeconds = 36000, .usedSeconds = 24000, .reservedSeconds = 0, .remainingSeconds = 12000};
    return plan;
}

inline FakeReply planReply(const NativeBillingPlanDTO &plan)
{
    return FakeReply::json(200, json::encode(plan));
}

inline FakeReply failureReply(int status, const QByteArray &message)
{
    return FakeReply::json(status, "{\"error\":\"" + message + "\"}");
}

inline QJsonObject jsonObject(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

} // namespace corvane::testing
