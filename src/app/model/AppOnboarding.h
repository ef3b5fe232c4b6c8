#pragma once

#include "app/model/AppModelTypes.h"
#include "records/IntegrationKind.h"

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

struct NativeCodexConnectionState;

// The onboarding the signed-in user goes through: whether it shows, and its
// GitHub and ChatGPT (Codex on this machine) connection steps. The model's
// workspace context load, GitHub connection and Codex commands write it
// through the setters; sign-out resets it. Every change signals changed(),
// which the onboarding and composer views repaint on; whether onboarding
// shows also signals shouldShowOnboardingChanged(), on which the root view
// changes screens. Lives on the main thread; nothing here waits.
class AppOnboarding final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppOnboarding)

public:
    explicit AppOnboarding(QObject *parent = nullptr);

    bool shouldShowOnboarding() const { return m_shouldShowOnboarding; }
    GitHubConnectionState onboardingGitHubConnectionState() const { return m_onboardingGitHubConnectionState; }
    const std::optional<QString> &onboardingGitHubConnectionError() const { return m_onboardingGitHubConnectionError; }
    bool isOnboardingGitHubConnected() const { return m_onboardingGitHubConnectionState == GitHubConnectionState::connected; }
    IntegrationConnectionState onboardingChatGPTConnectionState() const { return m_onboardingChatGPTConnectionState; }
    const std::optional<QString> &onboardingChatGPTConnectionError() const
    {
        return m_onboardingChatGPTConnectionError;
    }
    const std::optional<QString> &onboardingChatGPTAccountEmail() const { return m_onboardingChatGPTAccountEmail; }
    const std::optional<QString> &onboardingChatGPTAccountId() const { return m_onboardingChatGPTAccountId; }
    // The user started a GitHub connection in this workspace: a set-up that
    // could not be read then fails the GitHub step. Nothing repaints on it.
    bool hasAttemptedGitHubConnection() const { return m_hasAttemptedGitHubConnection; }
    void setHasAttemptedGitHubConnection(bool attempted) { m_hasAttemptedGitHubConnection = attempted; }

    // The ChatGPT step follows a checked Codex sign-in: connected with its
    // account, or not connected; its error is left as it is.
    void applyCodexConnectionStatus(const NativeCodexConnectionState &state);
    // Not connected, with this error (or none), and no account.
    void publishCodexNotConnected(std::optional<QString> error);
    // Sign-out: hidden, and both steps back at their start; one changed().
    void reset();

    // Each compares, assigns and signals a real change only.
    void setShouldShowOnboarding(bool show);
    void setOnboardingGitHubConnectionState(GitHubConnectionState state);
    void setOnboardingGitHubConnectionError(std::optional<QString> error);
    void setOnboardingChatGPTConnectionState(IntegrationConnectionState state);
    void setOnboardingChatGPTConnectionError(std::optional<QString> error);

Q_SIGNALS:
    void changed();
    void shouldShowOnboardingChanged();

private:
    // Assigns the not-connected step without signalling; whether anything
    // changed. Its callers signal once.
    bool assignCodexNotConnected(std::optional<QString> error);

    bool m_shouldShowOnboarding = false;
    GitHubConnectionState m_onboardingGitHubConnectionState = GitHubConnectionState::disconnected;
    std::optional<QString> m_onboardingGitHubConnectionError;
    IntegrationConnectionState m_onboardingChatGPTConnectionState = IntegrationConnectionState::notConnected;
    std::optional<QString> m_onboardingChatGPTConnectionError;
    std::optional<QString> m_onboardingChatGPTAccountEmail;
    std::optional<QString> m_onboardingChatGPTAccountId;
    bool m_hasAttemptedGitHubConnection = false;
};

} // namespace corvane
