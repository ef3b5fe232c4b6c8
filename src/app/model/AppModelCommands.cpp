/*
 * Carries out commands on AppModel: checking, starting and cancelling the Codex connection,
 * changing the zoom, and a few one-step requests. The Codex methods ask the integration service
 * and publish the outcome through m_onboarding, which holds the connection state and its error
 * sentence. The check and the connect both suspend, so each takes a Fence on m_session before it
 * awaits and publishes nothing once that fence no longer holds. The zoom commands all end in
 * setContentZoom, which clamps, publishes and stores the value.
 */
#include "app/model/AppModel.h"

#include "app/model/AppIntegrations.h"
#include "app/model/ContentZoom.h"
#include "context/RepositoryContext.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/UserDefaults.h"

namespace corvane {

namespace {

const QString codexUnavailable = QStringLiteral("Codex connection is unavailable until the workspace is ready.");
const QString codexCheckFailed = QStringLiteral("Codex connection could not be checked.");
const QString codexConnectFallback = QStringLiteral("Codex could not be connected. Try again.");
const QString codexAuthorizationIncomplete = QStringLiteral("Codex authorization did not complete. Try again.");

} // namespace

// ---- Codex sign-in on this machine

QCoro::Task<void> AppModel::checkCodexConnection(bool publishFailures)
{
    AppIntegrations *integrations = m_integrationService.get();
    if (!integrations) {
        // With publishFailures false, no sentence is passed along, so a caller can check without
        // raising an error message.
        m_onboarding->publishCodexNotConnected(publishFailures ? std::optional(codexUnavailable) : std::nullopt);
        co_return;
    }
    const Fence fence(this, m_session);
    // settle hands a failure back as a value, so the fence is tested before either outcome is
    // looked at.
    const Settled<NativeCodexConnectionState> reply = co_await settle(integrations->loadLocalCodexConnection());
    if (!fence.holds())
        co_return;
    if (!reply.ok()) {
        m_onboarding->publishCodexNotConnected(publishFailures ? std::optional(codexCheckFailed) : std::nullopt);
        co_return;
    }
    m_onboarding->applyCodexConnectionStatus(*reply.value());
    m_onboarding->setOnboardingChatGPTConnectionError(std::nullopt);
}

QCoro::Task<void> AppModel::connectCodex()
{
    AppIntegrations *integrations = m_integrationService.get();
    if (!integrations) {
        const APIError error = APIError::configuration(codexUnavailable);
        // The failure goes two ways: the mapped sentence to the onboarding state, the error itself
        // to the awaiting caller.
        m_onboarding->publishCodexNotConnected(NativeActionMessageMapper::message(error, codexConnectFallback));
        throw error;
    }
    // Pending has to be set before the await, because cancelCodexConnection tests for it to decide
    // whether there is anything to take back.
    m_onboarding->setOnboardingChatGPTConnectionState(IntegrationConnectionState::pending);
    m_onboarding->setOnboardingChatGPTConnectionError(std::nullopt);

    const Fence fence(this, m_session);
    Settled<NativeCodexConnectionState> reply = co_await settle(integrations->connectCodexLocally());
    if (!reply.ok() && fence.holds())
        m_onboarding->publishCodexNotConnected(codexAuthorizationIncomplete);
    const NativeCodexConnectionState state = reply.take();
    if (!fence.holds())
        co_return;
    if (state.isConnected()) {
        m_onboarding->applyCodexConnectionStatus(state);
        m_onboarding->setOnboardingChatGPTConnectionError(std::nullopt);
        co_return;
    }
    // A reply may arrive without a connection. Its session message is shown if there is one with
    // text; a missing or empty message gives the general sentence.
    std::optional<QString> reason;
    if (state.session && state.session->errorMessage && !state.session->errorMessage->isEmpty())
        reason = state.session->errorMessage;
    m_onboarding->publishCodexNotConnected(reason.value_or(codexAuthorizationIncomplete));
}

void AppModel::cancelCodexConnection()
{
    // The service is told to cancel in any state, but the published state changes only from
    // pending, so an established connection is not shown as lost.
    if (m_integrationService)
        m_integrationService->cancelCodexLocalAuth();
    if (m_onboarding->onboardingChatGPTConnectionState() != IntegrationConnectionState::pending)
        return;
    m_onboarding->setOnboardingChatGPTConnectionState(IntegrationConnectionState::notConnected);
    m_onboarding->setOnboardingChatGPTConnectionError(std::nullopt);
}

// ---- content zoom

void AppModel::setContentZoom(double zoom)
{
    const double value = contentZoom::clamped(zoom);
    publishContentZoom(value);
    // Written also when unchanged: zooming out at the smallest zoom stores it again.
    m_environment.defaults.setValue(contentZoom::storageKey.toString(), value);
}

void AppModel::zoomIn()
{
    setContentZoom(contentZoom::zoomedIn(m_contentZoom));
}

void AppModel::zoomOut()
{
    setContentZoom(contentZoom::zoomedOut(m_contentZoom));
}

void AppModel::resetZoom()
{
    setContentZoom(contentZoom::standard);
}

// ---- small commands

void AppModel::requestCodebaseAsk()
{
    // Counting up makes each request a new value: two requests in a row take the ID from 4 to 5 to
    // 6.
    setCodebaseAskRequestID(m_codebaseAskRequestID + 1);
}

void AppModel::selectRepository(const std::optional<QString> &repositoryID)
{
    m_repositoryContext->select(repositoryID);
}

std::optional<OpenedTaskNotification> AppModel::consumePendingTaskNotification()
{
    // Reading also empties the slot, so a notification is handed out once and the next call gets
    // nullopt.
    return std::exchange(m_pendingTaskNotification, std::nullopt);
}

} // namespace corvane
