#pragma once

#include "records/IntegrationKind.h"
#include "records/RecordCodec.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One provider's connection as the client shows it; built by the
// integration service from the service's rows, never serialised. Its id is
// the kind's wire name. An absent account name differs from an empty one.
struct NativeIntegrationStatusDTO {
    IntegrationKind kind = IntegrationKind::github;
    IntegrationConnectionState state = IntegrationConnectionState::notConnected;
    std::optional<QString> accountName;
    qint64 resourceCount = 0;

    QString id() const { return wireValue(kind); }

    friend bool operator==(const NativeIntegrationStatusDTO &, const NativeIntegrationStatusDTO &) = default;
};

inline size_t qHash(const NativeIntegrationStatusDTO &status, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(status.kind), int(status.state), status.accountName.has_value(),
                      status.accountName.value_or(QString()), status.resourceCount);
}

// The workspace's connections in the service's order, with a note for the
// screen when there is one to make.
struct IntegrationLoadResult {
    QList<NativeIntegrationStatusDTO> integrations;
    std::optional<QString> warning;
};

// ---- what travels

// The body of every OAuth start; a key is written only when it has a value.
struct OAuthStartRequest {
    std::optional<QString> returnTo;
    std::optional<QString> origin;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("returnTo", &OAuthStartRequest::returnTo),
            json::optional("origin", &OAuthStartRequest::origin),
        };
    }

    friend bool operator==(const OAuthStartRequest &, const OAuthStartRequest &) = default;
};

// The authorization page an OAuth start answers with, as text.
struct OAuthURLResponse {
    QString url;

    static constexpr auto jsonFields() { return std::tuple{json::required("url", &OAuthURLResponse::url)}; }

    friend bool operator==(const OAuthURLResponse &, const OAuthURLResponse &) = default;
};

// An App Store Connect API key as the user entered it, every key written
// even when empty. `privateKey` is a secret: it only ever travels in this body.
struct AppStoreConnectRequest {
    QString issuerId;
    QString keyId;
    QString privateKey;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("issuerId", &AppStoreConnectRequest::issuerId),
            json::required("keyId", &AppStoreConnectRequest::keyId),
            json::required("privateKey", &AppStoreConnectRequest::privateKey),
        };
    }

    friend bool operator==(const AppStoreConnectRequest &, const AppStoreConnectRequest &) = default;
};

// Which analytics provider to disconnect, by its wire name.
struct DisconnectAnalyticsRequest {
    QString provider;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("provider", &DisconnectAnalyticsRequest::provider)};
    }

    friend bool operator==(const DisconnectAnalyticsRequest &, const DisconnectAnalyticsRequest &) = default;
};

// The reply of a connect or disconnect; a missing or null `ok` is absent.
struct IntegrationMutationResponse {
    std::optional<bool> ok;

    static constexpr auto jsonFields() { return std::tuple{json::optional("ok", &IntegrationMutationResponse::ok)}; }

    friend bool operator==(const IntegrationMutationResponse &, const IntegrationMutationResponse &) = default;
};

// One connection as the service lists it. Provider and status are any text
// here; the integration service maps them.
struct CanonicalIntegrationDTO {
    QString provider;
    QString status;
    std::optional<QString> accountName;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("provider", &CanonicalIntegrationDTO::provider),
            json::required("status", &CanonicalIntegrationDTO::status),
            json::optional("accountName", &CanonicalIntegrationDTO::accountName),
        };
    }

    friend bool operator==(const CanonicalIntegrationDTO &, const CanonicalIntegrationDTO &) = default;
};

// The reply of GET /api/v1/integrations: every row, or on one bad row none.
struct CanonicalIntegrationsResponse {
    QList<CanonicalIntegrationDTO> integrations;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("integrations", &CanonicalIntegrationsResponse::integrations)};
    }

    friend bool operator==(const CanonicalIntegrationsResponse &, const CanonicalIntegrationsResponse &) = default;
};

} // namespace corvane
