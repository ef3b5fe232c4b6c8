#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// The Codex sign-in as the service reports it, or as this machine finds it
// in the Codex command-line tool's own files.
struct NativeCodexConnection {
    bool connected = false;
    QString status; // "connected" or "not_connected" when found on this machine
    std::optional<QString> accountId;
    std::optional<QString> accountEmail;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("connected", &NativeCodexConnection::connected),
            json::required("status", &NativeCodexConnection::status),
            json::optional("accountId", &NativeCodexConnection::accountId),
            json::optional("accountEmail", &NativeCodexConnection::accountEmail),
        };
    }

    friend bool operator==(const NativeCodexConnection &, const NativeCodexConnection &) = default;
};

// One Codex sign-in attempt. Its times stay the text the service sent.
struct NativeCodexAuthSession {
    QString id;
    QString status;
    std::optional<QString> verificationURL; // the one key that differs: "verificationUrl"
    std::optional<QString> userCode;
    QString expiresAt;
    std::optional<QString> errorCode;
    std::optional<QString> errorMessage; // shown when a connection attempt fails

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &NativeCodexAuthSession::id),
            json::required("status", &NativeCodexAuthSession::status),
            json::optional("verificationUrl", &NativeCodexAuthSession::verificationURL),
            json::optional("userCode", &NativeCodexAuthSession::userCode),
            json::required("expiresAt", &NativeCodexAuthSession::expiresAt),
            json::optional("errorCode", &NativeCodexAuthSession::errorCode),
            json::optional("errorMessage", &NativeCodexAuthSession::errorMessage),
        };
    }

    friend bool operator==(const NativeCodexAuthSession &, const NativeCodexAuthSession &) = default;
};

// The Codex connection: made when `connection` is present and connected;
// otherwise a failed attempt says why in `session`'s errorMessage. Built on
// this machine with `connection` only.
struct NativeCodexConnectionState {
    std::optional<NativeCodexConnection> connection;
    std::optional<NativeCodexAuthSession> session;

    bool isConnected() const { return connection && connection->connected; }

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("connection", &NativeCodexConnectionState::connection),
            json::optional("session", &NativeCodexConnectionState::session),
        };
    }

    friend bool operator==(const NativeCodexConnectionState &, const NativeCodexConnectionState &) = default;
};

} // namespace corvane
