#include "app/model/AppModel.h"

#include "app/model/AppIntegrations.h"
#include "app/model/ContentZoom.h"
#include "context/RepositoryContext.h"
#include "core/APIError.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/Fence.h"
#include "platform/Settle.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace corvane {

namespace {

const QString codexUnavailable = QStringLiteral("Codex connection is unavailable until the workspace is ready.");
const QString codexCheckFailed = QStringLiteral("Codex connection could not be checked.");
const QString codexConnectFallback = QStringLiteral("Codex could not be connected. Try again.");
const QString codexAuthorizationIncomplete = QStringLiteral("Codex authorization did not complete. Try again.");

} // namespace

// ---- Codex sign-in on this machine

void AppModel::applyCodexConnectionStatus(const NativeCodexConnectionState &state)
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

void AppModel::publishCodexNotConnected(std::optional<QString> error)
{
    setOnboardingChatGPTConnectionState(IntegrationConnectionState::notConnected);
    setOnboardingChatGPTConnectionError(std::move(error));
    setOnboardingChatGPTAccountEmail(std::nullopt);
    setOnboardingChatGPTAccountId(std::nullopt);
}

QCoro::Task<void> AppModel::checkCodexConnection(bool publishFailures)
{
    AppIntegrations *integrations = m_integrationService.get();
    if (!integrations) {
        publishCodexNotConnected(publishFailures ? std::optional(codexUnavailable) : std::nullopt);
        co_return;
    }
    const Fence fence(this, m_session);
    try {
        const NativeCodexConnectionState state = co_await integrations->loadLocalCodexConnection();
        if (!fence.holds())
            co_return;
        applyCodexConnectionStatus(state);
        setOnboardingChatGPTConnectionError(std::nullopt);
    } catch (...) {
        if (!fence.holds())
            co_return;
        publishCodexNotConnected(publishFailures ? std::optional(codexCheckFailed) : std::nullopt);
    }
}

QCoro::Task<void> AppModel::connectCodex()
{
    AppIntegrations *integrations = m_integrationService.get();
    if (!integrations) {
        const APIError error = APIError::configuration(codexUnavailable);
        publishCodexNotConnected(NativeActionMessageMapper::message(error, codexConnectFallback));
        throw error;
    }
    setOnboardingChatGPTConnectionState(IntegrationConnectionState::pending);
    setOnboardingChatGPTConnectionError(std::nullopt);

    const QPointer<AppModel> self(this);
    const Generation::Token session = m_session.current();
    Settled<NativeCodexConnectionState> reply = co_await settle(integrations->connectCodexLocally());
    if (!reply.ok() && self && m_session.isCurrent(session))
        publishCodexNotConnected(codexAuthorizationIncomplete);
    const NativeCodexConnectionState state = reply.take();
    if (!self || !m_session.isCurrent(session))
        co_return;
    if (state.isConnected()) {
        applyCodexConnectionStatus(state);
        setOnboardingChatGPTConnectionError(std::nullopt);
        co_return;
    }
    std::optional<QString> reason;
    if (state.session && state.session->errorMessage && !state.session->errorMessage->isEmpty())
        reason = state.session->errorMessage;
    publishCodexNotConnected(reason.value_or(codexAuthorizationIncomplete));
}

void AppModel::cancelCodexConnection()
{
    if (m_integrationService)
        m_integrationService->cancelCodexLocalAuth();
    if (m_onboardingChatGPTConnectionState != IntegrationConnectionState::pending)
        return;
    setOnboardingChatGPTConnectionState(IntegrationConnectionState::notConnected);
    setOnboardingChatGPTConnectionError(std::nullopt);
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
    setCodebaseAskRequestID(m_codebaseAskRequestID + 1);
}

void AppModel::selectRepository(const std::optional<QString> &repositoryID)
{
    m_repositoryContext->select(repositoryID);
}

std::optional<OpenedTaskNotification> AppModel::consumePendingTaskNotification()
{
    return std::exchange(m_pendingTaskNotification, std::nullopt);
}

} // namespace corvane
