#pragma once

#include "platform/Error.h"

#include <QString>

namespace corvane {

// The error of the Claude Code credential handling. The keychain status is
// kept for the log and for equality; the sentence never shows it.
class ClaudeCodeCredentialError final : public UserFacingError {
public:
    enum class Kind {
        keychain,
        missingKey,
        notAuthenticated,
        invalidKey,
        executableUnavailable,
    };

    static ClaudeCodeCredentialError keychain(qint32 status);
    static ClaudeCodeCredentialError missingKey();
    static ClaudeCodeCredentialError notAuthenticated();
    static ClaudeCodeCredentialError invalidKey();
    static ClaudeCodeCredentialError executableUnavailable();

    Kind kind() const { return m_kind; }
    // The key-store status of keychain; 0 for the other cases.
    qint32 status() const { return m_status; }

    QString errorDescription() const override;

    friend bool operator==(const ClaudeCodeCredentialError &a, const ClaudeCodeCredentialError &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::keychain || a.m_status == b.m_status);
    }

private:
    explicit ClaudeCodeCredentialError(Kind kind, qint32 status = 0) : m_kind(kind), m_status(status) {}

    Kind m_kind;
    qint32 m_status = 0;
};

} // namespace corvane
