#include "app/model/AppOnboarding.h"

#include "platform/ChangeNotification.h"
#include "records/NativeCodexConnectionState.h"

#include <utility>

namespace corvane {

AppOnboarding::AppOnboarding(QObject *parent) : QObject(parent) {}

void AppOnboarding::applyCodexConnectionStatus(const NativeCodexConnectionState &state)
{
    if (state.isConnected()) {
        setOnboardingChatGPTConnectionState(IntegrationConnectionState::connected);
        setOnboardingChatGPTAccountEmail(state.connection->accountEmail);
        setOnboardingChatGPTAccountId(state.connection->accountId);
        return;
    }
    setOnboardingChatGPTConnectionState(IntegrationConnectionState::notConnected);
    setOnboardingChatGPTAccountEmail(std::nullopt);
    setOnboardingChatGPTAccountId(std::nullopt);
}

void AppOnboarding::publishCodexNotConnected(std::optional<QString> error)
{
    setOnboardingChatGPTConnectionState(IntegrationConnectionState::notConnected);
    setOnboardingChatGPTConnectionError(std::move(error));
    setOnboardingChatGPTAccountEmail(std::nullopt);
    setOnboardingChatGPTAccountId(std::nullopt);
}

void AppOnboarding::reset()
{
    setShouldShowOnboarding(false);
    setOnboardingGitHubConnectionState(GitHubConnectionState::disconnected);
    setOnboardingGitHubConnectionError(std::nullopt);
    publishCodexNotConnected(std::nullopt);
    m_hasAttemptedGitHubConnection = false;
}

void AppOnboarding::setShouldShowOnboarding(bool show)
{
    assign(this, m_shouldShowOnboarding, show, &AppOnboarding::shouldShowOnboardingChanged);
}

void AppOnboarding::setOnboardingGitHubConnectionState(GitHubConnectionState state)
{
    assign(this, m_onboardingGitHubConnectionState, state, &AppOnboarding::onboardingGitHubConnectionStateChanged);
}

void AppOnboarding::setOnboardingGitHubConnectionError(std::optional<QString> error)
{
    assign(this, m_onboardingGitHubConnectionError, std::move(error),
           &AppOnboarding::onboardingGitHubConnectionErrorChanged);
}

void AppOnboarding::setOnboardingChatGPTConnectionState(IntegrationConnectionState state)
{
    assign(this, m_onboardingChatGPTConnectionState, state, &AppOnboarding::onboardingChatGPTConnectionStateChanged);
}

void AppOnboarding::setOnboardingChatGPTConnectionError(std::optional<QString> error)
{
    assign(this, m_onboardingChatGPTConnectionError, std::move(error),
           &AppOnboarding::onboardingChatGPTConnectionErrorChanged);
}

void AppOnboarding::setOnboardingChatGPTAccountEmail(std::optional<QString> email)
{
    assign(this, m_onboardingChatGPTAccountEmail, std::move(email),
           &AppOnboarding::onboardingChatGPTAccountEmailChanged);
}

void AppOnboarding::setOnboardingChatGPTAccountId(std::optional<QString> id)
{
    assign(this, m_onboardingChatGPTAccountId, std::move(id), &AppOnboarding::onboardingChatGPTAccountIdChanged);
}

} // namespace corvane
