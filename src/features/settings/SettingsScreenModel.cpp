/*
 * Keeps one load task running for whatever the Settings screen shows, and replaces it when the
 * selection changes. loadKey() joins the workspace, the integration refresh id and the section
 * into a string; setters and observers end in restartSectionTaskIfKeyChanged(), which starts a new
 * task only if that string differs from the recorded one. Each start cancels the previous token
 * and takes a new run number, so a late finisher cannot clear the loading flag of its successor.
 * Billing work triggered from outside runs beside this, untouched by section changes.
 */
#include "features/settings/SettingsScreenModel.h"

#include "context/WorkspaceContext.h"
#include "platform/ChangeNotification.h"
#include "platform/AppActivation.h"
#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace corvane {

using namespace Qt::Literals::StringLiterals;

namespace {

const Logger &settingsLog()
{
    static const Logger instance(u"com.corvane.mac"_s, u"settings"_s);
    return instance;
}

} // namespace

SettingsScreenModel::SettingsScreenModel(SettingsScreenEnvironment environment, QObject *parent)
    : QObject(parent), m_environment(std::move(environment))
{
    connect(&m_environment.workspaceContext, &WorkspaceContext::selectedWorkspaceChanged, this,
            &SettingsScreenModel::restartSectionTaskIfKeyChanged);
    observeWorkspacePage();
    if (m_environment.activation) {
        connect(m_environment.activation, &AppActivation::activeChanged, this, [this](bool active) {
            if (active)
                appDidBecomeActive();
        });
    }
    // Comes last, when the environment and observers are in place. The initial section loads
    // nothing, but its key is now recorded, so a later signal under the same key starts no second
    // task.
    startSectionTask();
}

SettingsScreenModel::~SettingsScreenModel()
{
    // Cancelling resumes the waiting tasks at once; from the event loop they
    // find the screen gone (their QPointer is null) instead of half
    // destroyed.
    const CancellationToken screen = m_screenToken;
    const CancellationToken section = m_sectionToken;
    if (QCoreApplication *application = QCoreApplication::instance()) {
        // The call is queued on the application, not on this object, because Qt drops calls queued
        // for a destroyed receiver.
        QMetaObject::invokeMethod(
            application,
            [screen, section] {
                section.cancel();
                screen.cancel();
            },
            Qt::QueuedConnection);
    }
}

void SettingsScreenModel::setSelectedSection(SettingsSection section)
{
    if (!assign(m_selectedSection, section))
        return;
    Q_EMIT selectedSectionChanged();
    Q_EMIT changed();
    restartSectionTaskIfKeyChanged();
}

QList<SettingsSection> SettingsScreenModel::visibleSections() const
{
    // Calling an empty std::function throws, hence the test first; without a switch the runner
    // section counts as disabled.
    const bool runnerEnabled =
        m_environment.isPersonalRunnerUIEnabled ? m_environment.isPersonalRunnerUIEnabled() : false;
    return SettingsSections::visible(runnerEnabled);
}

QString SettingsScreenModel::loadKey() const
{
    // With workspace "w1" and refresh id 3 the key is "w1:3:" plus the section's raw value; with
    // neither it starts "none:0:".
    const int refreshID = m_environment.integrationRefreshID ? m_environment.integrationRefreshID() : 0;
    return selectedWorkspaceID().value_or(u"none"_s) + u':' + QString::number(refreshID) + u':'
           + SettingsSections::rawValue(m_selectedSection);
}

bool SettingsScreenModel::hasAPIClient() const
{
    return apiClient() != nullptr;
}

std::optional<QString> SettingsScreenModel::selectedWorkspaceID() const
{
    return m_environment.workspaceContext.selectedWorkspaceID();
}

APIClient *SettingsScreenModel::apiClient() const
{
    return m_environment.apiClient ? m_environment.apiClient() : nullptr;
}

void SettingsScreenModel::runIfBillingSelected(std::function<QCoro::Task<void>()> operation)
{
    if (m_selectedSection != SettingsSection::billing || !operation)
        return;
    // The operation should be a plain lambda returning a member coroutine, as below. The
    // std::function dies when this method returns, so a lambda that is itself a coroutine would
    // lose its captures at its first suspension.
    startScreenTask(operation(), u"SettingsScreenModel.runIfBillingSelected"_s);
}

void SettingsScreenModel::integrationRefreshIDDidChange()
{
    restartSectionTaskIfKeyChanged();
}

void SettingsScreenModel::billingRefreshIDDidChange()
{
    runIfBillingSelected([this] { return confirmPaymentAfterCheckout(); });
}

void SettingsScreenModel::appDidBecomeActive()
{
    // Forced, so a plan already loaded is read again; the screen's token keeps a section change
    // from cancelling it.
    runIfBillingSelected([this] { return loadBillingPlan(true, m_screenToken); });
}

void SettingsScreenModel::workspaceDidChange()
{
    // Precedes the clearing, so anything the old task writes when cancel() resumes it is wiped
    // too.
    m_sectionToken.cancel();
    // No key matches: the selection of the new workspace starts the task.
    m_sectionTaskKey.reset();

    m_members.clear();
    m_invitations.clear();
    m_memberLoadState = CollectionLoadState::idle;
    m_memberWarning.reset();
    m_memberMutationError.reset();
    m_memberRemovalTarget.reset();
    m_showingMemberRemovalConfirmation = false;
    m_showingInviteTeammate = false;
    // The loaded markers must go with their lists: a marker left behind could match on return to
    // that workspace and skip the load, leaving the page empty.
    m_loadedMembersWorkspaceID.reset();
    m_integrations.clear();
    m_integrationWarning.reset();
    m_integrationLoadState = CollectionLoadState::idle;
    m_loadedIntegrationsWorkspaceID.reset();
    m_loadedIntegrationsRefreshID.reset();
    m_billingPlan.reset();
    m_billingPlanWorkspaceID.reset();
    m_billingLoadState = CollectionLoadState::idle;
    m_billingWarning.reset();
    m_workspaceNameDraft.clear();
    m_isEditingWorkspaceName = false;
    m_workspaceNameWarning.reset();

    Q_EMIT workspacePageChanged();
    Q_EMIT membersPageChanged();
    Q_EMIT changed();
    // By the next turn the contexts have been told: the section loads for
    // the new workspace, unless its selection has started the task already.
    QTimer::singleShot(0, this, &SettingsScreenModel::restartSectionTaskIfKeyChanged);
}

void SettingsScreenModel::restartSectionTaskIfKeyChanged()
{
    // A reset key is an empty optional, which equals no string, so the next call after
    // workspaceDidChange() starts a task.
    if (m_sectionTaskKey == loadKey())
        return;
    startSectionTask();
}

void SettingsScreenModel::startSectionTask()
{
    // The old task may resume inside cancel(); it finds the new key already
    // in place and drops what it got.
    const CancellationToken previous = m_sectionToken;
    m_sectionToken = CancellationToken::create();
    m_sectionTaskKey = loadKey();
    const quint64 run = ++m_sectionRun;
    previous.cancel();
    // Must precede the call below: a QCoro task runs at once up to its first suspension, so a
    // section with nothing to load clears the flag before the call returns.
    setIsSectionLoadRunning(true);
    startDetached(runSectionTask(m_sectionToken, run), u"SettingsScreenModel.loadSelectedSection"_s,
                  settingsLog());
}

QCoro::Task<void> SettingsScreenModel::runSectionTask(CancellationToken token, quint64 run)
{
    // The screen may be destroyed during the wait, so members are touched afterwards only through
    // this pointer.
    QPointer<SettingsScreenModel> self(this);
    try {
        co_await loadSelectedSection(token);
    } catch (const std::exception &error) {
        settingsLog().write(LogLevel::Error, LogMessage(u"section-load-failed "_s) << LogPrivate{QString::fromUtf8(error.what())});
    }
    // If run 1 is replaced by run 2, m_sectionRun is 2 when run 1 ends, and the flag stays set for
    // run 2. A failed load gets here as well.
    if (self && self->m_sectionRun == run)
        self->setIsSectionLoadRunning(false);
}

QCoro::Task<void> SettingsScreenModel::loadSelectedSection(CancellationToken token)
{
    switch (m_selectedSection) {
    case SettingsSection::members:
        co_await loadSelectedMembers(token);
        break;
    case SettingsSection::billing:
        co_await loadBillingPlan(true, token);
        break;
    case SettingsSection::integrations:
        co_await loadSelectedIntegrations(token);
        break;
    case SettingsSection::aiProvider:
        co_await loadAIProviderConnections(token);
        break;
    case SettingsSection::account:
        co_await loadProfile(token);
        break;
    case SettingsSection::workspace:
    case SettingsSection::personalRunner:
    case SettingsSection::appearance:
        // These pages show what the app model holds, or load for themselves.
        break;
    }
}

void SettingsScreenModel::startScreenTask(QCoro::Task<void> task, QString operation)
{
    // No token is attached here; a task that should stop with the screen has to carry
    // m_screenToken itself.
    startDetached(std::move(task), std::move(operation), settingsLog());
}

void SettingsScreenModel::setIsSectionLoadRunning(bool running)
{
    assign(this, m_isSectionLoadRunning, running, &SettingsScreenModel::changed);
}

} // namespace corvane
