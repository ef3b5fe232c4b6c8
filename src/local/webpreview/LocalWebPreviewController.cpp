#include "local/webpreview/LocalWebPreviewController.h"

#include "core/NativeActionMessageMapper.h"
#include "local/webpreview/LocalWebPreviewError.h"
#include "local/webpreview/LocalWebPreviewRunner.h"
#include "local/webpreview/LocalWebPreviewTargets.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "platform/UrlOpener.h"

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroSignal>

#include <exception>
#include <utility>

namespace corvane {

using namespace Qt::StringLiterals;

namespace {

LocalWebPreviewRequest requestFor(const TaskDetailDTO &task, const LocalWebPreviewSource &source,
                                  std::optional<QString> sourceRepository,
                                  std::optional<QString> dependencySourceRepository)
{
    return LocalWebPreviewRequest{
        .sourceRepository = std::move(sourceRepository),
        .dependencySourceRepository = std::move(dependencySourceRepository),
        .repositoryID = source.repository.id,
        .repositoryFullName = source.repository.fullName,
        .taskID = task.id,
        .pullRequestNumber = source.pullRequestNumber,
        .branch = source.branch,
        .headSha = source.headSha,
        .headRepository = source.headRepository,
        .changedPaths = source.changedPaths,
        .patch = source.patch,
    };
}

std::optional<QString> messageOf(LocalWebPreviewPhase phase)
{
    switch (phase) {
    case LocalWebPreviewPhase::preparing:
        return LocalWebPreviewController::preparingMessage.toString();
    case LocalWebPreviewPhase::starting:
        return LocalWebPreviewController::startingMessage.toString();
    case LocalWebPreviewPhase::ready:
        return LocalWebPreviewController::readyMessage.toString();
    case LocalWebPreviewPhase::idle:
    case LocalWebPreviewPhase::failed:
        break;
    }
    return std::nullopt;
}

bool isNotRunning(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LocalWebPreviewError &previewError) {
        return previewError.kind() == LocalWebPreviewError::Kind::previewNotRunning;
    } catch (...) {
        return false;
    }
}

} // namespace

LocalWebPreviewController::LocalWebPreviewController(LocalWebPreviewRunner &service, UrlOpener &urlOpener,
                                                     LocalWebPreviewNotifications &notifications, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_urlOpener(urlOpener)
{
    // Queued even when posted on this thread: the service posts while it
    // unwinds a failed start, and the failure must be published first.
    connect(&notifications, &LocalWebPreviewNotifications::localWebPreviewDidExit, this,
            &LocalWebPreviewController::handlePreviewExit, Qt::QueuedConnection);
    // Runs on by itself; a start waits for it.
    runRecovery();
}

LocalWebPreviewController::~LocalWebPreviewController() = default;

QCoro::Task<void> LocalWebPreviewController::runRecovery()
{
    const QPointer<LocalWebPreviewController> self(this);
    try {
        co_await m_service.recoverStaleSessions();
    } catch (...) {
        // It reports no failure; whatever escapes must not keep starts waiting.
    }
    if (!self)
        co_return;
    m_recoveryFinished = true;
    Q_EMIT recoveryFinished();
}

void LocalWebPreviewController::publish(LocalWebPreviewState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

bool LocalWebPreviewController::isCurrent(Generation::Token launch, const QString &taskID) const
{
    return m_launchGeneration.isCurrent(launch) && m_state.taskID == taskID;
}

bool LocalWebPreviewController::isLive(Generation::Token launch, const QString &taskID) const
{
    return m_liveLaunch && *m_liveLaunch == launch && isCurrent(launch, taskID);
}

QCoro::Task<void> LocalWebPreviewController::startPreview(TaskDetailDTO task, LocalWebPreviewSource source,
                                                          std::optional<QString> sourceRepository,
                                                          std::optional<QString> dependencySourceRepository,
                                                          std::optional<QString> gitToken)
{
    // Only whether there is something to preview: the reason is not shown.
    const LocalWebPreviewAvailability availability = LocalWebPreviewTargets::taskPreviewAvailability(
        source.changedPaths, u"open"_s, source.patch.has_value());
    if (!availability.isReady())
        throw LocalWebPreviewError::unavailable(notEligibleSentence.toString());
    if (isBusy())
        throw LocalWebPreviewError::previewAlreadyRunning();

    const QString taskID = task.id;
    LocalWebPreviewRequest request =
        requestFor(task, source, std::move(sourceRepository), std::move(dependencySourceRepository));
    m_launchGeneration.advance();
    const Generation::Token launch = m_launchGeneration.current();
    m_liveLaunch = launch;
    const std::optional<QString> requestLog = m_service.logURL(request);
    publish(LocalWebPreviewState{
        .phase = LocalWebPreviewPhase::preparing,
        .taskID = taskID,
        .message = preparingMessage.toString(),
        .session = std::nullopt,
        .logURL = requestLog,
    });

    const QPointer<LocalWebPreviewController> self(this);
    if (!m_recoveryFinished)
        co_await qCoro(this, &LocalWebPreviewController::recoveryFinished);
    // Stopped (or gone) while the clean-up ran: the service never hears of it.
    if (!self || !isLive(launch, taskID))
        throw CancellationError();

    LocalWebPreviewRunner::PhaseCallback onPhase = [self, launch, taskID](LocalWebPreviewPhase phase) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(), [self, launch, taskID, phase] {
                if (self)
                    self->reportPhase(launch, taskID, phase);
            },
            Qt::QueuedConnection);
    };
    QCoro::Task<LocalWebPreviewSession> starting = m_service.start(request, std::move(gitToken), std::move(onPhase));
    const Settled<LocalWebPreviewSession> started = co_await settle(std::move(starting));
    const std::optional<LocalWebPreviewSession> &session = started.value();

    if (self) {
        const bool current = isCurrent(launch, taskID);
        if (m_liveLaunch && *m_liveLaunch == launch)
            m_liveLaunch.reset();
        if (current && session) {
            publish(LocalWebPreviewState{
                .phase = LocalWebPreviewPhase::ready,
                .taskID = taskID,
                .message = readyMessage.toString(),
                .session = session,
                .logURL = session->logURL,
            });
            // The preview runs whether or not a browser came up.
            m_urlOpener.open(session->url);
        } else if (current) {
            publish(LocalWebPreviewState{
                .phase = LocalWebPreviewPhase::failed,
                .taskID = taskID,
                .message = NativeActionMessageMapper::message(started.failure(), startFallback.toString()),
                .session = std::nullopt,
                .logURL = requestLog,
            });
        }
    }
    started.rethrowIfFailed();
}

void LocalWebPreviewController::reportPhase(Generation::Token launch, const QString &taskID,
                                            LocalWebPreviewPhase phase)
{
    // Only a start that is still awaited moves the state, and only through
    // the phases of a start: a report never replaces an outcome.
    if (!isLive(launch, taskID))
        return;
    const std::optional<QString> message = messageOf(phase);
    if (!message)
        return;
    publish(LocalWebPreviewState{
        .phase = phase,
        .taskID = taskID,
        .message = message,
        .session = m_state.session,
        .logURL = m_state.logURL,
    });
}

void LocalWebPreviewController::handlePreviewExit(const QVariantMap &userInfo)
{
    const QVariant taskID = userInfo.value(LocalWebPreviewNotifications::taskIDKey.toString());
    if (taskID.typeId() != QMetaType::QString)
        return;
    // A start that failed after it registered its run posts this too; its
    // failure stays on screen until the next start or stop.
    if (m_liveLaunch || m_state.phase != LocalWebPreviewPhase::ready || m_state.taskID != taskID.toString())
        return;
    publish(LocalWebPreviewState::idle());
}

void LocalWebPreviewController::openInBrowser(const QString &taskID)
{
    if (m_state.taskID != taskID || !m_state.session)
        throw LocalWebPreviewError::previewNotRunning();
    if (!m_urlOpener.open(m_state.session->url))
        throw LocalWebPreviewError::unavailable(browserRefusedSentence.toString());
}

QCoro::Task<void> LocalWebPreviewController::stopPreview(QString taskID)
{
    if (m_state.taskID != taskID)
        throw LocalWebPreviewError::previewNotRunning();
    // The running start's late outcome and phase reports are dropped.
    m_launchGeneration.advance();
    const QPointer<LocalWebPreviewController> self(this);
    QCoro::Task<void> stopping = m_service.stopPreview(taskID);
    const std::exception_ptr failure = (co_await settle(std::move(stopping))).failure();
    // Nothing of the task runs any more (a failed start, a start still
    // waiting for the clean-up, or a preview that ended by itself): that
    // is what the stop was for.
    if (failure && !isNotRunning(failure))
        std::rethrow_exception(failure);
    if (self)
        publish(LocalWebPreviewState::idle());
}

void LocalWebPreviewController::stopForAppTermination()
{
    m_launchGeneration.advance();
    m_service.stopForAppTermination();
    publish(LocalWebPreviewState::idle());
}

void LocalWebPreviewController::adoptRunningPreview(const QString &taskID)
{
    if (isBusy() || !m_recoveryFinished || m_liveLaunch)
        return;
    const std::optional<LocalWebPreviewSession> session = m_service.adoptRunningPreview(taskID);
    if (!session)
        return;
    // Whatever a start of before would report now is stale.
    m_launchGeneration.advance();
    publish(LocalWebPreviewState{.phase = LocalWebPreviewPhase::ready,
                                 .taskID = taskID,
                                 .message = readyMessage.toString(),
                                 .session = session,
                                 .logURL = session->logURL});
}

void LocalWebPreviewController::openLog(const QString &taskID)
{
    if (m_state.taskID != taskID || !m_state.logURL)
        return;
    // The log is only offered; whether an application came up is not ours.
    m_urlOpener.open(QUrl::fromLocalFile(*m_state.logURL));
}

} // namespace corvane
