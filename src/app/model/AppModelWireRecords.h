#pragma once

#include "app/model/AppModelTypes.h"
#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// The body of the Codex connection approval (POST /api/mcp/oauth/approve).
// Sent only; `state` is left out entirely when the request carried none.
struct CodexMcpApprovalRequest {
    static constexpr QStringView s256Method = u"S256";
    // The service knows the desktop client under this source name.
    static constexpr QStringView desktopApprovalSource = u"corvane_macos";

    QString clientId;
    QString redirectUri;
    QString codeChallenge;
    QString codeChallengeMethod;
    std::optional<QString> state;
    QString workspaceId;
    QString approvalSource;

    // The approval of a pending request for the workspace.
    static CodexMcpApprovalRequest approving(const CodexMcpAuthorizationRequest &request, QString workspaceId)
    {
        return CodexMcpApprovalRequest{
            .clientId = request.clientID,
            .redirectUri = request.redirectURI,
            .codeChallenge = request.codeChallenge,
            .codeChallengeMethod = s256Method.toString(),
            .state = request.state,
            .workspaceId = std::move(workspaceId),
            .approvalSource = desktopApprovalSource.toString(),
        };
    }

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("client_id", &CodexMcpApprovalRequest::clientId),
            json::required("redirect_uri", &CodexMcpApprovalRequest::redirectUri),
            json::required("code_challenge", &CodexMcpApprovalRequest::codeChallenge),
            json::required("code_challenge_method", &CodexMcpApprovalRequest::codeChallengeMethod),
            json::optional("state", &CodexMcpApprovalRequest::state),
            json::required("workspace_id", &CodexMcpApprovalRequest::workspaceId),
            json::required("approval_source", &CodexMcpApprovalRequest::approvalSource),
        };
    }

    friend bool operator==(const CodexMcpApprovalRequest &, const CodexMcpApprovalRequest &) = default;
};

// The service's answer to an approval: where to hand the approval back to
// the Codex client. The address is checked before anything opens it.
struct CodexMcpApprovalResponse {
    QString redirectTo;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("redirect_to", &CodexMcpApprovalResponse::redirectTo)};
    }

    friend bool operator==(const CodexMcpApprovalResponse &, const CodexMcpApprovalResponse &) = default;
};

// The body of the push-token registration.
struct NativeDeviceTokenRequest {
    QString deviceToken;
    QString environment;
    QString bundleId;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("deviceToken", &NativeDeviceTokenRequest::deviceToken),
            json::required("environment", &NativeDeviceTokenRequest::environment),
            json::required("bundleId", &NativeDeviceTokenRequest::bundleId),
        };
    }

    friend bool operator==(const NativeDeviceTokenRequest &, const NativeDeviceTokenRequest &) = default;
};

// The reply to the push-token registration; a reply without `ok` is a
// decoding failure, never a false `ok`.
struct NativeDeviceTokenResponse {
    bool ok = false;

    static constexpr auto jsonFields() { return std::tuple{json::required("ok", &NativeDeviceTokenResponse::ok)}; }

    friend bool operator==(const NativeDeviceTokenResponse &, const NativeDeviceTokenResponse &) = default;
};

// The workspace that the first-workspace bootstrap made or found.
struct BootstrapWorkspace {
    QString id;

    static constexpr auto jsonFields() { return std::tuple{json::required("id", &BootstrapWorkspace::id)}; }

    friend bool operator==(const BootstrapWorkspace &, const BootstrapWorkspace &) = default;
};

// The reply of POST /api/onboarding/bootstrap.
struct BootstrapWorkspaceResponse {
    BootstrapWorkspace workspace;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("workspace", &BootstrapWorkspaceResponse::workspace)};
    }

    friend bool operator==(const BootstrapWorkspaceResponse &, const BootstrapWorkspaceResponse &) = default;
};

} // namespace corvane
