#pragma once

#include "core/SessionProviding.h"

#include <QStringList>

namespace corvane::testing {

// A session with fixed answers that records what the client asked.
class FakeSessionProvider final : public SessionProviding {
public:
    std::optional<QString> token = QStringLiteral("token-abc");
    std::optional<QString> workspace = QStringLiteral("ws-session");
    std::optional<QString> user = QStringLiteral("user-1");
    QStringList calls;
    QList<std::optional<QString>> traces;

    QCoro::Task<std::optional<QString>> accessToken(std::optional<QString> trace) override
    {
        calls.append(QStringLiteral("accessToken"));
        traces.append(trace);
        co_return std::optional<QString>(token); // a copy: QCoro moves from an lvalue
    }
    QCoro::Task<std::optional<QString>> workspaceId() override
    {
        calls.append(QStringLiteral("workspaceId"));
        co_return std::optional<QString>(workspace);
    }
    QCoro::Task<std::optional<QString>> currentUserId() override
    {
        calls.append(QStringLiteral("currentUserId"));
        co_return std::optional<QString>(user);
    }

    // What a renewal after a refused token brings; it becomes the token.
    std::optional<QString> renewedToken;
    QCoro::Task<std::optional<QString>> renewRefusedToken(QString refused) override
    {
        calls.append(QStringLiteral("renewRefusedToken ") + refused);
        if (renewedToken)
            token = renewedToken;
        co_return std::optional<QString>(renewedToken);
    }
    QCoro::Task<void> endRefusedSession(QString refused) override
    {
        calls.append(QStringLiteral("endRefusedSession ") + refused);
        co_return;
    }
};

} // namespace corvane::testing
