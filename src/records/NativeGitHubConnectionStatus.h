#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// The GitHub connection of the current workspace as the client keeps it:
// the status reply without the parts nothing reads. Never serialised.
struct NativeGitHubConnectionStatus {
    bool connected = false;
    QString workspaceId;
    QString scope;
    std::optional<QString> accountId;
    std::optional<qint64> repositoryCount;
    std::optional<QString> reason; // why it is not connected, when the service says

    friend bool operator==(const NativeGitHubConnectionStatus &, const NativeGitHubConnectionStatus &) = default;
};

// The reply of GET /api/github/status. `provider` and `repositoryLookup`
// must be there for the reply to decode, although nothing keeps them.
struct GithubConnectionStatusResponse {
    QString provider;
    QString workspaceId;
    QString scope;
    bool connected = false;
    std::optional<QString> accountId;
    std::optional<qint64> repositoryCount;
    QString repositoryLookup;
    std::optional<QString> reason;

    NativeGitHubConnectionStatus connectionStatus() const
    {
        return NativeGitHubConnectionStatus{
            .connected = connected,
            .workspaceId = workspaceId,
            .scope = scope,
            .accountId = accountId,
            .repositoryCount = repositoryCount,
            .reason = reason,
        };
    }

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("provider", &GithubConnectionStatusResponse::provider),
            json::required("workspaceId", &GithubConnectionStatusResponse::workspaceId),
            json::required("scope", &GithubConnectionStatusResponse::scope),
            json::required("connected", &GithubConnectionStatusResponse::connected),
            json::optional("accountId", &GithubConnectionStatusResponse::accountId),
            json::optional("repositoryCount", &GithubConnectionStatusResponse::repositoryCount),
            json::required("repositoryLookup", &GithubConnectionStatusResponse::repositoryLookup),
            json::optional("reason", &GithubConnectionStatusResponse::reason),
        };
    }

    friend bool operator==(const GithubConnectionStatusResponse &, const GithubConnectionStatusResponse &) = default;
};

} // namespace corvane
