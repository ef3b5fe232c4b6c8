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
};

} // namespace corvane
