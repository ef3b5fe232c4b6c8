#pragma once

#include "features/releases/LocalReleaseResolver.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace corvane {

class LocalCodexExecutionService;

// The sheets' resolver, on the release side of the local execution engine:
// keeps which manifests (execution ids) had an attempt here, starts one
// through LocalCodexExecutionService::startReleaseResolution, and shows
// the start's own state (its connection check and "start" report, or the
// sentence of a start that failed) until the engine records its run; from
// then on the engine's progress of the release. A cancel reaches the engine's
// run at whatever step it is, a start still in its connection check as soon
// as the engine takes it.
//
// Lives on the main thread. Holds the engine weakly: once it is gone
// nothing starts and no progress is known. `keep` holds a start that
// nobody awaits until it ends (AppModel's local work).
class LocalReleaseResolutionAttempts final : public LocalReleaseResolver {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalReleaseResolutionAttempts)

public:
    using Keeper = std::function<void(QCoro::Task<void>)>;

    LocalReleaseResolutionAttempts(LocalCodexExecutionService &execution, Keeper keep, QObject *parent = nullptr);

    void resolve(const LocalReleaseResolutionManifest &manifest, bool again) override;
    void cancel(const QString &releaseID) override;
    std::optional<LocalReleaseResolutionProgress> progress(const QString &releaseID) const override;

    // The sentence of a failed start: the connection sentence the service
    // was sent for an agent not connected, else the failure's own plain
    // sentence, else the start's fixed one.
    static QString startFailureMessage(const std::exception_ptr &failure,
                                       const LocalReleaseResolutionManifest &manifest);

private:
    QCoro::Task<void> start(LocalReleaseResolutionManifest manifest);
    void engineProgressChanged(const QString &releaseID);

    QPointer<LocalCodexExecutionService> m_execution;
    Keeper m_keep;
    // Execution ids that had an attempt here.
    QSet<QString> m_attempted;
    // By release: a start not yet recorded by the engine, or one that failed.
    QHash<QString, LocalReleaseResolutionProgress> m_starts;
    // Execution ids cancelled while their start had not reached the engine
    // (its connection check): the engine is told once the start is in.
    QSet<QString> m_cancelledStarts;
};

} // namespace corvane
