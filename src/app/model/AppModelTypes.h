#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// The authentication and set-up phase the root view switches on. A value
// type so that the application model can publish it as a property; a new
// model starts loading.
class AuthState final {
public:
    enum class Case {
        // An account waits for its e-mail address to be confirmed; carries the address.
        confirmationRequired,
        // The app configuration is incomplete; carries the sentence to show.
        configurationError,
        loading,
        authenticatedResolvingSetup,
        signedOut,
        signedIn,
    };

    AuthState() = default;

    static AuthState confirmationRequired(QString email) { return AuthState(Case::confirmationRequired, std::move(email)); }
    static AuthState configurationError(QString message) { return AuthState(Case::configurationError, std::move(message)); }
    static AuthState loading() { return AuthState(Case::loading); }
    static AuthState authenticatedResolvingSetup() { return AuthState(Case::authenticatedResolvingSetup); }
    static AuthState signedOut() { return AuthState(Case::signedOut); }
    static AuthState signedIn() { return AuthState(Case::signedIn); }

    Case kind() const { return m_case; }
    // The address of confirmationRequired, the message of configurationError;
    // empty for the other cases.
    const QString &text() const { return m_text; }

    // The same case and, for the two cases with a text, the same text.
    friend bool operator==(const AuthState &, const AuthState &) = default;

private:
    explicit AuthState(Case kind, QString text = {}) : m_case(kind), m_text(std::move(text)) {}

    Case m_case = Case::loading;
    QString m_text;
};

// The GitHub connection made during onboarding.
enum class GitHubConnectionState {
    disconnected,
    connecting,
    reconciling,
    connected,
    failed,
};

// What a GitHub return link reported.
enum class GitHubOAuthCallback {
    connected,
    failed,
};

// What a billing return link reported.
enum class BillingCallback {
    success,
};

inline size_t qHash(AuthState::Case value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(const AuthState &value, size_t seed = 0) noexcept
{
    return qHashMulti(seed, value.kind(), value.text());
}
inline size_t qHash(GitHubConnectionState value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(GitHubOAuthCallback value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}
inline size_t qHash(BillingCallback value, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(value), seed);
}

// A Codex client's request, read from its connection link, to use the
// user's workspace; it waits for the user's approval. An empty state is not
// an absent one.
struct CodexMcpAuthorizationRequest {
    QString clientID;
    // The redirect address as the link gave it, trimmed, never re-serialised.
    QString redirectURI;
    QString codeChallenge;
    std::optional<QString> state;

    friend bool operator==(const CodexMcpAuthorizationRequest &, const CodexMcpAuthorizationRequest &) = default;
};

inline size_t qHash(const CodexMcpAuthorizationRequest &value, size_t seed = 0) noexcept
{
    return qHashMulti(seed, value.clientID, value.redirectURI, value.codeChallenge, value.state.has_value(),
                      value.state.value_or(QString()));
}

} // namespace corvane
