#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// The billing plan of the current workspace, as GET /api/account/plan
// answers it. The client decides no entitlement: it shows these fields and
// sends the user to pay. Counts and amounts are integers on the wire; a
// fraction fails the reply.
struct NativeBillingPlanDTO {
    // The workspace's prepaid cloud balance, in cents.
    struct CloudBalance {
        qint64 balanceCents = 0;
        qint64 reservedCents = 0;
        qint64 availableCents = 0;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("balanceCents", &CloudBalance::balanceCents),
                json::required("reservedCents", &CloudBalance::reservedCents),
                json::required("availableCents", &CloudBalance::availableCents),
            };
        }

        friend bool operator==(const CloudBalance &, const CloudBalance &) = default;
    };

    // Cloud execution time of the current billing cycle, in seconds.
    struct CloudHours {
        qint64 allowanceSeconds = 0;
        qint64 usedSeconds = 0;
        qint64 reservedSeconds = 0;
        qint64 remainingSeconds = 0;
        std::optional<QString> periodStartsAt;
        std::optional<QString> periodEndsAt;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("allowanceSeconds", &CloudHours::allowanceSeconds),
                json::required("usedSeconds", &CloudHours::usedSeconds),
                json::required("reservedSeconds", &CloudHours::reservedSeconds),
                json::required("remainingSeconds", &CloudHours::remainingSeconds),
                json::optional("periodStartsAt", &CloudHours::periodStartsAt),
                json::optional("periodEndsAt", &CloudHours::periodEndsAt),
            };
        }

        friend bool operator==(const CloudHours &, const CloudHours &) = default;
    };

    QString product;
    std::optional<QString> workspaceId;
    std::optional<QString> workspaceName;
    std::optional<QString> workspaceRole;
    QString plan;
    QString status;
    std::optional<QString> subscriptionId;
    std::optional<QString> billingProduct;
    // An ISO 8601 timestamp of the next renewal.
    std::optional<QString> renewalDate;
    std::optional<bool> allowed;
    std::optional<qint64> taskLimit;
    std::optional<qint64> tasksUsed;
    std::optional<qint64> tasksRemaining;
    std::optional<qint64> memberLimit;
    std::optional<qint64> membersUsed;
    std::optional<qint64> membersRemaining;
    std::optional<CloudBalance> cloudBalance;
    std::optional<CloudHours> cloudHours;
    // Sent by the service, never derived from the other fields.
    bool subscriptionActive = false;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("product", &NativeBillingPlanDTO::product),
            json::optional("workspaceId", &NativeBillingPlanDTO::workspaceId),
            json::optional("workspaceName", &NativeBillingPlanDTO::workspaceName),
            json::optional("workspaceRole", &NativeBillingPlanDTO::workspaceRole),
            json::required("plan", &NativeBillingPlanDTO::plan),
            json::required("status", &NativeBillingPlanDTO::status),
            json::optional("subscriptionId", &NativeBillingPlanDTO::subscriptionId),
            json::optional("billingProduct", &NativeBillingPlanDTO::billingProduct),
            json::optional("renewalDate", &NativeBillingPlanDTO::renewalDate),
            json::optional("allowed", &NativeBillingPlanDTO::allowed),
            json::optional("taskLimit", &NativeBillingPlanDTO::taskLimit),
            json::optional("tasksUsed", &NativeBillingPlanDTO::tasksUsed),
            json::optional("tasksRemaining", &NativeBillingPlanDTO::tasksRemaining),
            json::optional("memberLimit", &NativeBillingPlanDTO::memberLimit),
            json::optional("membersUsed", &NativeBillingPlanDTO::membersUsed),
            json::optional("membersRemaining", &NativeBillingPlanDTO::membersRemaining),
            json::optional("cloudBalance", &NativeBillingPlanDTO::cloudBalance),
            json::optional("cloudHours", &NativeBillingPlanDTO::cloudHours),
            json::required("subscriptionActive", &NativeBillingPlanDTO::subscriptionActive),
        };
    }

    friend bool operator==(const NativeBillingPlanDTO &, const NativeBillingPlanDTO &) = default;
};

// The reply of both checkout endpoints: the payment provider's transaction
// that the hosted checkout page completes.
struct NativeBillingCheckoutDTO {
    QString transactionId;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("transactionId", &NativeBillingCheckoutDTO::transactionId)};
    }

    friend bool operator==(const NativeBillingCheckoutDTO &, const NativeBillingCheckoutDTO &) = default;
};

// The reply of the portal endpoint: the billing portal page to open.
struct NativeBillingPortalDTO {
    QString url;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("url", &NativeBillingPortalDTO::url)};
    }

    friend bool operator==(const NativeBillingPortalDTO &, const NativeBillingPortalDTO &) = default;
};

} // namespace corvane
