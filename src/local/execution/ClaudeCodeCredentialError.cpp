#include "ClaudeCodeCredentialError.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

ClaudeCodeCredentialError ClaudeCodeCredentialError::keychain(qint32 status)
{
    return ClaudeCodeCredentialError(Kind::keychain, status);
}
ClaudeCodeCredentialError ClaudeCodeCredentialError::missingKey() { return ClaudeCodeCredentialError(Kind::missingKey); }
ClaudeCodeCredentialError ClaudeCodeCredentialError::notAuthenticated()
{
    return ClaudeCodeCredentialError(Kind::notAuthenticated);
}
ClaudeCodeCredentialError ClaudeCodeCredentialError::invalidKey() { return ClaudeCodeCredentialError(Kind::invalidKey); }
ClaudeCodeCredentialError ClaudeCodeCredentialError::executableUnavailable()
{
    return ClaudeCodeCredentialError(Kind::executableUnavailable);
}

QString ClaudeCodeCredentialError::errorDescription() const
{
    switch (m_kind) {
    case Kind::keychain:
        return u"Claude Code credentials could not be accessed in Keychain."_s;
    case Kind::missingKey:
        return u"Connect Claude Code to continue."_s;
    case Kind::notAuthenticated:
        return u"Connect Claude Code on this computer to continue."_s;
    case Kind::invalidKey:
        return u"Enter a valid Anthropic API key."_s;
    case Kind::executableUnavailable:
        return u"Claude Code is unavailable on this computer. Install the official Claude Code CLI and try again."_s;
    }
    return {};
}

} // namespace corvane
