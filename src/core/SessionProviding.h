#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace corvane {

// What the REST client needs of the signed-in session. Calls wait their turn
// behind the session's own operations (a token refresh, for example) and
// never fail.
class SessionProviding {
public:
    virtual ~SessionProviding() = default;

    // The current access token, renewed first when it is about to expire.
    virtual QCoro::Task<std::optional<QString>> accessToken(std::optional<QString> trace) = 0;
    virtual QCoro::Task<std::optional<QString>> workspaceId() = 0;
    virtual QCoro::Task<std::optional<QString>> currentUserId() = 0;

    // The service refused `refusedToken` (HTTP 401): a token to send the
    // request once more with, renewed for it, or none when the session has
    // none to offer. A renewal the backend refuses ends the session.
    virtual QCoro::Task<std::optional<QString>> renewRefusedToken(QString refusedToken)
    {
        Q_UNUSED(refusedToken);
        co_return std::nullopt;
    }
    // The service refused even the renewed `refusedToken`: the session ends.
    virtual QCoro::Task<void> endRefusedSession(QString refusedToken)
    {
        Q_UNUSED(refusedToken);
        co_return;
    }
};

} // namespace corvane
