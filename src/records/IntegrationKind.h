#pragma once

#include "records/WireEnum.h"

#include <QString>

#include <array>

namespace corvane {

// The outside providers a workspace can connect. The wire name goes into
// request paths and bodies and into the OAuth return address, and is the
// kind's id; allCases() lists the kinds in the settings screen's order.
// `chatGPT` travels as "codex" and is titled "Codex".
enum class IntegrationKind { github, supabase, netlify, googleCloud, googleAnalytics, appStoreConnect, chatGPT, gitlab };

constexpr std::array<WireCase<IntegrationKind>, 8> wireCases(IntegrationKind)
{
    return {{
        {IntegrationKind::github, "github"},
        {IntegrationKind::supabase, "supabase"},
        {IntegrationKind::netlify, "netlify"},
        {IntegrationKind::googleCloud, "gcp"},
        {IntegrationKind::googleAnalytics, "google_analytics"},
        {IntegrationKind::appStoreConnect, "app_store_connect"},
        {IntegrationKind::chatGPT, "codex"},
        {IntegrationKind::gitlab, "gitlab"},
    }};
}

// The provider's name as the screens show it.
QString title(IntegrationKind kind);

// The one line under the provider's name when there is nothing more
// specific to say.
QString summary(IntegrationKind kind);

// How far a connection has come, as the client keeps it. The service's own
// status words differ and are mapped onto these by the integration service;
// the raw values equal the case names and never travel to the service.
enum class IntegrationConnectionState { connected, pending, notConnected };

constexpr std::array<WireCase<IntegrationConnectionState>, 3> wireCases(IntegrationConnectionState)
{
    return {{
        {IntegrationConnectionState::connected, "connected"},
        {IntegrationConnectionState::pending, "pending"},
        {IntegrationConnectionState::notConnected, "notConnected"},
    }};
}

} // namespace corvane
