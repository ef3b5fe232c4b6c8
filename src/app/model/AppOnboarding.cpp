/*
 * Keeps whether onboarding shows and how far its GitHub and ChatGPT steps have come, and signals
 * only real changes. Methods that write several fields first collect the answers of assign() and
 * signal once at the end, so listeners find the fields already settled.
 */
#include "app/model/AppOnboarding.h"

#include "platform/ChangeNotification.h"
#include "records/NativeCodexConnectionState.h"

#include <utility>

namespace corvane {

AppOnboarding::AppOnboarding(QObject *parent) : QObject(parent) {}

void AppOnboarding::applyCodexConnectionStatus(const NativeCodexConnectionState &state)
{
    const bool connected = state.isConnected();
    // The |= on the lines below does not short-circuit as || would, so the later fields are
    // assigned even when an earlier one has changed.
    bool dirty = assign(m_onboardingChatGPTConnectionState,
                        connected ? IntegrationConnectionState::connected : IntegrationConnectionState::notConnected);
    // state.connection is dereferenced only when isConnected() said yes, so that answer must imply
    // that a connection is present.
    dirty |= assign(m_onboardingChatGPTAccountEmail, connected ? state.connection->accountEmail : std::nullopt);
    dirty |= assign(m_onboardingChatGPTAccountId, connected ? state.connection->accountId : std::nullopt);
    if (dirty)
        Q_EMIT changed();
}

bool AppOnboarding::assignCodexNotConnected(std::optional<QString> error)
{
    bool dirty = assign(m_onboardingChatGPTConnectionState, IntegrationConnectionState::notConnected);
    dirty |= assign(m_onboardingChatGPTConnectionError, std::move(error));
    dirty |= assign(m_onboardingChatGPTAccountEmail, std::nullopt);
    dirty |= assign(m_onboardingChatGPTAccountId, std::nullopt);
    return dirty;
}

void AppOnboarding::publishCodexNotConnected(std::optional<QString> error)
{
    if (assignCodexNotConnected(std::move(error)))
        Q_EMIT changed();
}

void AppOnboarding::reset()
{
    const bool shownChanged = assign(m_shouldShowOnboarding, false);
    bool dirty = shownChanged;
    dirty |= assign(m_onboardingGitHubConnectionState, GitHubConnectionState::disconnected);
    dirty |= assign(m_onboardingGitHubConnectionError, std::nullopt);
    dirty |= assignCodexNotConnected(std::nullopt);
    // Not counted in dirty: a change of this flag alone signals nothing.
    m_hasAttemptedGitHubConnection = false;
    // Both signals wait until the fields are all reset, so a root view that changes screens on the
    // first does not read an old step.
    if (shownChanged)
        Q_EMIT shouldShowOnboardingChanged();
    if (dirty)
        Q_EMIT changed();
}

void AppOnboarding::setShouldShowOnboarding(bool show)
{
    // Setting the value already held ends here, without a signal.
    if (!assign(m_shouldShowOnboarding, show))
        return;
    Q_EMIT shouldShowOnboardingChanged();
    Q_EMIT changed();
}

void AppOnboarding::setOnboardingGitHubConnectionState(GitHubConnectionState state)
{
    assign(this, m_onboardingGitHubConnectionState, state, &AppOnboarding::changed);
}

void AppOnboarding::setOnboardingGitHubConnectionError(std::optional<QString> error)
{
    assign(this, m_onboardingGitHubConnectionError, std::move(error), &AppOnboarding::changed);
}

void AppOnboarding::setOnboardingChatGPTConnectionState(IntegrationConnectionState state)
{
    assign(this, m_onboardingChatGPTConnectionState, state, &AppOnboarding::changed);
}

void AppOnboarding::setOnboardingChatGPTConnectionError(std::optional<QString> error)
{
    assign(this, m_onboardingChatGPTConnectionError, std::move(error), &AppOnboarding::changed);
}

} // namespace corvane
