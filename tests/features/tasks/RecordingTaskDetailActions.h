/*
 * Stands in for the application behind the task detail pane, so a test can set what the pane reads
 * and see what it asks for. State goes in through `publish`, which stores it and then calls the
 * registered observers; the getters hand back what was stored. Operations go the other way: each
 * writes a line to `calls`, and may then throw if `failure` matches that line. Synchronous
 * operations do this directly, and those that return a task do it through a small coroutine.
 */
#pragma once

#include "features/tasks/TaskDetailActions.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <utility>

namespace corvane::testing {

// The application's side of the task detail pane, as a test sets it up:
// the preview states it publishes and the capability it reports, and a
// line in `calls` for every operation asked of it ("openReviewWindow t-1
// #12"). Operations succeed at once, except where `failure` names the
// operation, which then throws a runtime_error.
class RecordingTaskDetailActions : public TaskDetailActions, public TaskLocalWorkActions, public TaskPreviewActions {
public:
    // One object plays all three interfaces, so calls made through any of them land in the same
    // list, in the order they came.
    TaskLocalWorkActions &localWork() override { return *this; }
    TaskPreviewActions &previews() override { return *this; }

    // Holds failed operations too, because the line is added before the exception is thrown.
    QStringList calls;
    // Compared with the start of the recorded line, so "stopWebPreview" fails that operation for
    // all tasks and "stopWebPreview t-1" only where the id starts with t-1. Empty means that
    // nothing fails.
    QString failure;
    std::optional<NativePreviewCapability> branchCapability;
    std::optional<QString> validationUnavailable;

    // Replaces a state and tells the observers, as the controllers do.
    void publish(NativePreviewState state, bool busy = false)
    {
        // The state and the busy flag are both set before observers are told, so a callback that
        // reads back sees the new pair.
        m_nativePreview = std::move(state);
        m_nativePreviewBusy = busy;
        notify();
    }
    void publish(NativeValidationState state)
    {
        m_validation = std::move(state);
        notify();
    }
    void publish(LocalWebPreviewState state)
    {
        m_webPreview = std::move(state);
        notify();
    }

    // The tasks that run on this computer.
    QSet<QString> localRuns;

    // Queries like this one leave no line in `calls`; the answer depends only on whether the test
    // put the id into `localRuns`.
    bool hasLocalRun(const TaskDetailDTO &detail) const override { return localRuns.contains(detail.id); }
    // The feedback text is dropped, so the recorded line shows only which task it was for.
    QCoro::Task<void> sendLocalFeedback(TaskDetailDTO detail, QString) override
    {
        return done(QStringLiteral("sendLocalFeedback ") + detail.id);
    }
    bool isLocalRunActive(const QString &) const override { return false; }
    // Not a coroutine: a chosen failure is thrown straight at the caller, not through an awaited
    // task.
    void startLocalRun(const TaskDetailDTO &detail) override { record(QStringLiteral("startLocalRun ") + detail.id); }
    void cancelLocalRun(const QString &taskID) override { record(QStringLiteral("cancelLocalRun ") + taskID); }
    QCoro::Task<void> openCodingAgent(TaskDetailDTO detail) override { return done(QStringLiteral("openCodingAgent ") + detail.id); }

    bool canApplyChanges(const TaskDetailDTO &) const override { return false; }
    QCoro::Task<QString> applyChanges(TaskDetailDTO detail, bool) override
    {
        // A failure inside `done` is thrown again at this await, so the branch name is returned
        // only on success.
        co_await done(QStringLiteral("applyChanges ") + detail.id);
        co_return QStringLiteral("main");
    }

    std::optional<ProjectRelationshipSummaryDTO> listedProject(const QString &) const override
    {
        return std::nullopt;
    }

    NativePreviewState nativePreviewState() const override { return m_nativePreview; }
    bool isNativePreviewBusy() const override { return m_nativePreviewBusy; }
    NativeValidationState nativeValidationState() const override { return m_validation; }
    std::optional<QString> nativeValidationUnavailable() const override { return validationUnavailable; }
    QCoro::Task<NativePreviewCapability> nativePreviewCapability(TaskDetailDTO detail) override
    {
        co_await done(QStringLiteral("nativePreviewCapability ") + detail.id);
        // A default capability, whatever `branchCapability` holds; that field feeds only the
        // branch query below.
        co_return NativePreviewCapability{};
    }
    std::optional<NativePreviewCapability> branchPreviewCapability(const TaskDetailDTO &) const override
    {
        return branchCapability;
    }
    QCoro::Task<void> launchNativePreview(TaskDetailDTO detail, NativePreviewPlatform platform, bool) override
    {
        // The line ends with the platform's raw value after the task id; the last argument is not
        // recorded.
        return done(QStringLiteral("launchNativePreview ") + detail.id + u' ' + rawValue(platform));
    }
    QCoro::Task<void> runNativeValidation(TaskDetailDTO detail) override
    {
        return done(QStringLiteral("runNativeValidation ") + detail.id);
    }
    QCoro::Task<void> bringNativePreviewToFront(QString taskID) override
    {
        return done(QStringLiteral("bringNativePreviewToFront ") + taskID);
    }
    QCoro::Task<void> stopNativePreview(QString taskID) override { return done(QStringLiteral("stopNativePreview ") + taskID); }
    void openNativePreviewBuildLog(const QString &taskID) override { record(QStringLiteral("openNativePreviewBuildLog ") + taskID); }

    LocalWebPreviewState localWebPreviewState() const override { return m_webPreview; }
    // Worked out from the published phase, while the native preview has a busy flag of its own
    // that the test passes in.
    bool isLocalWebPreviewBusy() const override { return isBusy(m_webPreview.phase); }
    QCoro::Task<LocalWebPreviewAvailability> webPreviewAvailability(TaskDetailDTO detail) override
    {
        co_await done(QStringLiteral("webPreviewAvailability ") + detail.id);
        co_return LocalWebPreviewAvailability::ready();
    }
    QCoro::Task<void> startWebPreview(TaskDetailDTO detail) override { return done(QStringLiteral("startWebPreview ") + detail.id); }
    QCoro::Task<void> stopWebPreview(QString taskID) override { return done(QStringLiteral("stopWebPreview ") + taskID); }
    void openWebPreviewInBrowser(const QString &taskID) override { record(QStringLiteral("openWebPreviewInBrowser ") + taskID); }
    void openWebPreviewLog(const QString &taskID) override { record(QStringLiteral("openWebPreviewLog ") + taskID); }
    bool isWebPreviewRecoveryFinished() const override { return true; }
    void adoptRunningWebPreview(const QString &taskID) override
    {
        record(QStringLiteral("adoptRunningWebPreview ") + taskID);
    }

    void observePreviews(QObject *receiver, std::function<void()> onChange) override
    {
        // Registering does not call the callback; the first call comes with the next `publish`.
        // Entries are never removed, so a receiver that is gone keeps an inactive one.
        m_observers.append({QPointer<QObject>(receiver), std::move(onChange)});
    }

    void openReviewWindow(const TaskDetailDTO &detail, const TaskDetailPullRequestDTO &pullRequest) override
    {
        record(QStringLiteral("openReviewWindow ") + detail.id + QStringLiteral(" #") + QString::number(pullRequest.number));
    }

protected:
    void notify()
    {
        for (const auto &[receiver, onChange] : std::as_const(m_observers)) {
            // The pointer turns null once its receiver is destroyed, and the callback, which may
            // refer to that receiver, is then skipped.
            if (receiver)
                onChange();
        }
    }

private:
    void record(const QString &call)
    {
        // Recording comes first, so a test can still see that a failing operation was asked for.
        calls.append(call);
        if (!failure.isEmpty() && call.startsWith(failure))
            throw std::runtime_error(failure.toStdString());
    }
    // Takes the text by value, so the coroutine keeps its own copy. QCoro tasks start running when
    // called, so the line is in `calls` even before the caller awaits; an exception from `record`
    // waits in the task until then.
    QCoro::Task<void> done(QString call)
    {
        record(call);
        co_return;
    }

    NativePreviewState m_nativePreview = NativePreviewState::idle();
    bool m_nativePreviewBusy = false;
    NativeValidationState m_validation = NativeValidationState::idle();
    LocalWebPreviewState m_webPreview = LocalWebPreviewState::idle();
    QList<std::pair<QPointer<QObject>, std::function<void()>>> m_observers;
};

} // namespace corvane::testing
