// The Integrations page of the Settings screen: the workspace's GitHub
// connection, its load with the skip markers, connect and disconnect.

#include "features/settings/SettingsScreenModel.h"

#include "context/WorkspaceContext.h"
#include "core/NativeActionMessageMapper.h"
#include "features/integrations/IntegrationService.h"
#include "platform/ChangeNotification.h"
#include "platform/UrlOpener.h"
#include "platform/Settle.h"

#include <QPointer>
#include <QUrl>

#include <exception>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

// Loads the workspace's integration statuses, keeps the GitHub ones, and runs connect and
// disconnect one at a time. The mutation kind and label, written together by
// setIntegrationMutation, are the lock that connectIntegration and disconnectIntegration test
// before starting a task. A connect ends once the browser has been sent to the authorization page,
// and a later load brings the new status; a disconnect reloads repositories and statuses itself
// before it releases the lock. Replies are applied only while the load key and workspace are those
// the load started with.
QString SettingsScreenModel::integrationSetupUnavailable(IntegrationKind kind)
{
    return title(kind) + u" setup is not available in the native app yet."_s;
}

QString SettingsScreenModel::integrationConnectFailed(IntegrationKind kind)
{
    return title(kind) + u" could not be connected. Try again."_s;
}

QString SettingsScreenModel::integrationDisconnectFailed(IntegrationKind kind)
{
    return title(kind) + u" could not be disconnected. Try again."_s;
}

// The provider may be unset and may return null, so callers must handle a null service. It is
// asked again on each call and its result is not stored in the model.
IntegrationService *SettingsScreenModel::integrationService() const
{
    return m_environment.integrationService ? m_environment.integrationService() : nullptr;
}

// Idle counts as progress, so the page does not look empty before its first load. A reload with
// rows on hand keeps showing them instead.
bool SettingsScreenModel::showsIntegrationsProgress() const
{
    return m_integrationLoadState == CollectionLoadState::idle
           || (m_integrationLoadState == CollectionLoadState::loading && m_integrations.isEmpty());
}

std::optional<NativeIntegrationStatusDTO> SettingsScreenModel::gitHubIntegration() const
{
    for (const NativeIntegrationStatusDTO &integration : m_integrations) {
        if (integration.kind == IntegrationKind::github)
            return integration;
    }
    return std::nullopt;
}

// An empty label means no specific text was set, and the general updating text stands in.
QString SettingsScreenModel::integrationBusyText() const
{
    return m_integrationMutationLabel.isEmpty() ? updatingLabel : m_integrationMutationLabel;
}

// A non-empty account name wins over the count. Without one, a count of 0 gives the kind's
// summary, 1 gives "1 connected resource" and 3 gives "3 connected resources".
QString SettingsScreenModel::integrationDetailLine(const NativeIntegrationStatusDTO &integration)
{
    if (integration.accountName && !integration.accountName->isEmpty())
        return *integration.accountName;
    if (integration.resourceCount < 1)
        return summary(integration.kind);
    return QString::number(integration.resourceCount) + u" connected resource"_s
           + (integration.resourceCount == 1 ? QString() : u"s"_s);
}

QString SettingsScreenModel::integrationStatusText(IntegrationConnectionState state)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added state here.
    switch (state) {
    case IntegrationConnectionState::connected:
        return u"Connected"_s;
    case IntegrationConnectionState::pending:
        return u"Needs attention"_s;
    case IntegrationConnectionState::notConnected:
        break;
    }
    return u"Not connected"_s;
}

// Skips the load only if the workspace, the refresh id and the loaded state all match the last
// marked load.
QCoro::Task<void> SettingsScreenModel::loadSelectedIntegrations(CancellationToken token)
{
    QPointer<SettingsScreenModel> self(this);
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    // Read before the wait on purpose. If the id goes from 4 to 5 while the load runs, the marker
    // is written as 4, so the next call sees a mismatch and loads again.
    const int refreshID = m_environment.integrationRefreshID ? m_environment.integrationRefreshID() : 0;
    if (m_loadedIntegrationsWorkspaceID == workspaceID && m_loadedIntegrationsRefreshID == refreshID
        && m_integrationLoadState == CollectionLoadState::loaded)
        co_return;

    co_await loadIntegrationStatuses(token);
    if (!self)
        co_return;
    if (m_integrationLoadState == CollectionLoadState::loaded) {
        m_loadedIntegrationsWorkspaceID = workspaceID;
        m_loadedIntegrationsRefreshID = refreshID;
    }
}

// Goes round the skip markers and leaves them unchanged, so the next loadSelectedIntegrations may
// still load once more.
void SettingsScreenModel::retryIntegrationStatuses()
{
    startScreenTask(loadIntegrationStatuses(m_screenToken), u"SettingsScreenModel.loadIntegrationStatuses"_s);
}

QCoro::Task<void> SettingsScreenModel::loadIntegrationStatuses(CancellationToken cancellation)
{
    QPointer<SettingsScreenModel> self(this);
    const QString key = loadKey();
    const std::optional<QString> workspaceID = selectedWorkspaceID();
    IntegrationService *service = integrationService();
    if (!service) {
        setIntegrationLoadState(CollectionLoadState::failed);
        setIntegrationWarning(integrationsUnavailable);
        co_return;
    }

    // The list and its warning stay on screen while the new one loads.
    setIntegrationLoadState(CollectionLoadState::loading);
    setIsLoadingIntegrations(true);

    // The service call is not given the token, so a cancellation does not stop the request here;
    // it is looked at only once the reply is in.
    Settled<IntegrationLoadResult> result = co_await settle(service->loadIntegrations());
    if (!self)
        co_return;

    const bool unchanged = loadKey() == key && selectedWorkspaceID() == workspaceID;
    if (result.ok()) {
        // A reply that arrives after a cancellation is dropped even if it succeeded, and the check
        // at the end then turns the loading state into a failure.
        if (unchanged && !cancellation.isCancelled()) {
            const IntegrationLoadResult loaded = result.take();
            QList<NativeIntegrationStatusDTO> gitHub;
            for (const NativeIntegrationStatusDTO &integration : loaded.integrations) {
                // Rows of other kinds are left out of m_integrations, so disconnectIntegration
                // finds no row for them and does nothing.
                if (integration.kind == IntegrationKind::github)
                    gitHub.append(integration);
            }
            setIntegrations(std::move(gitHub));
            // A load can succeed and still carry a warning, which replaces the one on screen. The
            // loaded state is set last, when the rows and warning already belong to it.
            setIntegrationWarning(loaded.warning);
            setIntegrationLoadState(CollectionLoadState::loaded);
        }
    } else if (unchanged) {
        setIntegrationLoadState(CollectionLoadState::failed);
        const std::exception_ptr failure = result.failure();
        // A cancelled load may fail with nothing but its own cancellation, so it gets the fixed
        // text.
        setIntegrationWarning(cancellation.isCancelled()
                                  ? integrationStatusesLoadFailed
                                  : NativeActionMessageMapper::message(failure, integrationStatusesLoadFailed));
    }

    // Cleared for success, failure and dropped replies alike, even when the workspace has changed
    // in the meantime.
    setIsLoadingIntegrations(false);
    // Dropped under the same key (a cancellation): never left loading. Under
    // another key it stays loading, so the next visit loads again.
    if (loadKey() == key && m_integrationLoadState == CollectionLoadState::loading) {
        setIntegrationLoadState(CollectionLoadState::failed);
        setIntegrationWarning(integrationStatusesLoadFailed);
    }
}

void SettingsScreenModel::connectIntegration(IntegrationKind kind)
{
    if (m_mutatingIntegration)
        return;
    // The mark must be set before the task is created. QCoro tasks start at once, and with no
    // service the coroutine finishes without suspending; marking afterwards would leave the lock
    // set with nothing left to clear it.
    setIntegrationMutation(kind, connectingLabel);
    startScreenTask(beginIntegrationConnection(kind), u"SettingsScreenModel.beginIntegrationConnection"_s);
}

// No service and no page both mean that setup is unavailable, a browser that will not open means
// the connection failed, and an exception gets a mapped message.
QCoro::Task<void> SettingsScreenModel::beginIntegrationConnection(IntegrationKind kind)
{
    QPointer<SettingsScreenModel> self(this);
    UrlOpener &opener = m_environment.urlOpener;
    std::optional<QString> warning;
    if (IntegrationService *service = integrationService()) {
        const std::optional<QString> workspaceID = selectedWorkspaceID();
        try {
            const std::optional<QUrl> page = co_await service->authorizationURL(kind, workspaceID);
            // The user has left the screen: nothing is opened behind their back.
            if (!self)
                co_return;
            if (!page)
                warning = integrationSetupUnavailable(kind);
            else if (!opener.open(*page))
                warning = integrationConnectFailed(kind);
        } catch (...) {
            warning = NativeActionMessageMapper::message(std::current_exception(), integrationConnectFailed(kind));
        }
        // The check inside the try is skipped when the service throws, so the model is checked
        // again before any member is written.
        if (!self)
            co_return;
    } else {
        warning = integrationSetupUnavailable(kind);
    }
    // When the page opens, a warning already on screen is left as it is.
    if (warning)
        setIntegrationWarning(std::move(warning));
    // The statuses change when the browser's return raises the refresh id.
    setIntegrationMutation(std::nullopt, QString());
}

void SettingsScreenModel::disconnectIntegration(IntegrationKind kind)
{
    if (m_mutatingIntegration)
        return;
    // Starting from notConnected treats a missing row like an unconnected one. A pending
    // integration is refused too, since only connected passes the test below.
    IntegrationConnectionState state = IntegrationConnectionState::notConnected;
    for (const NativeIntegrationStatusDTO &integration : m_integrations) {
        if (integration.kind == kind) {
            state = integration.state;
            break;
        }
    }
    if (state != IntegrationConnectionState::connected)
        return;
    setIntegrationMutation(kind, disconnectingLabel);
    startScreenTask(performIntegrationDisconnect(kind), u"SettingsScreenModel.performIntegrationDisconnect"_s);
}

// With no service nothing is disconnected, and the status load further down then reports the
// integrations as unavailable.
QCoro::Task<void> SettingsScreenModel::performIntegrationDisconnect(IntegrationKind kind)
{
    QPointer<SettingsScreenModel> self(this);
    if (IntegrationService *service = integrationService()) {
        std::optional<QString> failure;
        try {
            co_await service->disconnect(kind);
        } catch (...) {
            failure = NativeActionMessageMapper::message(std::current_exception(), integrationDisconnectFailed(kind));
        }
        if (!self)
            co_return;
        if (failure) {
            setIntegrationWarning(std::move(failure));
            // This early return skips the release at the end, so the lock has to be cleared here
            // or both actions would stay blocked. The rows are not reloaded after a failure.
            setIntegrationMutation(std::nullopt, QString());
            co_return;
        }
    }

    // Copied: the screen may be gone when the reload ends.
    const std::function<QCoro::Task<void>()> reloadRepositories = m_environment.reloadRepositories;
    if (reloadRepositories) {
        try {
            co_await reloadRepositories();
        } catch (...) {
            // The application model reports its own failures; the statuses
            // are read regardless.
        }
        // Placed after the try so that it covers a reload that threw as well as one that ended
        // normally.
        if (!self)
            co_return;
    }
    // The lock is still held during this load, so no new connect or disconnect can start from the
    // old rows.
    co_await loadIntegrationStatuses(m_screenToken);
    if (!self)
        co_return;
    setIntegrationMutation(std::nullopt, QString());
}

void SettingsScreenModel::setIntegrations(QList<NativeIntegrationStatusDTO> integrations)
{
    assign(this, m_integrations, std::move(integrations), &SettingsScreenModel::changed);
}

void SettingsScreenModel::setIntegrationWarning(std::optional<QString> warning)
{
    assign(this, m_integrationWarning, std::move(warning), &SettingsScreenModel::changed);
}

void SettingsScreenModel::setIsLoadingIntegrations(bool loading)
{
    assign(this, m_isLoadingIntegrations, loading, &SettingsScreenModel::changed);
}

void SettingsScreenModel::setIntegrationLoadState(CollectionLoadState state)
{
    assign(this, m_integrationLoadState, state, &SettingsScreenModel::changed);
}

// No kind with an empty label is the idle state. Both fields are written before either signal goes
// out, so a listener does not see a new kind beside an old label.
void SettingsScreenModel::setIntegrationMutation(std::optional<IntegrationKind> kind, QString label)
{
    if (m_mutatingIntegration == kind && m_integrationMutationLabel == label)
        return;
    m_mutatingIntegration = kind;
    m_integrationMutationLabel = std::move(label);
    Q_EMIT integrationMutationChanged();
    Q_EMIT changed();
}

} // namespace corvane
