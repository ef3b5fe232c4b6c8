#pragma once

#include "platform/Cancellation.h"
#include "platform/Sleep.h"
#include "records/LocalReleaseResolutionProgress.h"
#include "records/ReleaseBatchRecords.h"
#include "records/TaskDTO.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class LocalReleaseResolver;
class ReleaseService;

// What the model takes besides its service; tests pass a sleep that records
// its durations and returns at once.
struct ShipTogetherModelEnvironment {
    Sleeper sleep = sleepFor;
};

// The colour a shown symbol or line takes; the sheet maps it to its palette.
enum class ShipTogetherTone {
    secondary,
    orange,
    green,
    red,
    purple,
};

// A symbol, its tone and a line of text, as one row of the sheet shows them.
struct ShipTogetherLine {
    QString symbol; // the shell's symbol name ("checkmark.circle.fill")
    ShipTogetherTone tone = ShipTogetherTone::secondary;
    QString title;

    friend bool operator==(const ShipTogetherLine &, const ShipTogetherLine &) = default;
};

// What the batch details show under the resolution line, first match.
enum class ShipTogetherStatusSection {
    none,
    validating, // the validating sentence and "Check again"
    conflict,   // the conflict section
    failed,     // the failure reason, when there is one, and "Check again"
    shipping,   // a spinner and the shipping sentence
    shipped,    // the shipped section with "Done"
};

// The resolution line of the batch details.
enum class ShipTogetherResolutionLine {
    none,
    resolving,       // a spinner and the resolving sentence
    resolvingHere,   // a spinner and the local resolution's step
    resolved,        // the resolved block with "View resolution"
};

// The state behind the "Ship together" sheet: the tasks handed over, the one
// batch last returned by the service, the tasks the user removed, the busy
// flags and the one error sentence; what each row shows, as pure functions;
// and the sheet's operations. Prepare creates the batch, Refresh reads it
// again, Ship ships it, Resolve asks the service to resolve its conflicts and
// then reads it once a second while the resolution is queued or running (at
// most 90 reads), removing a task cancels the batch and creates a new one,
// Cancel cancels it on the service without waiting.
//
// Lives on the main thread; no operation throws: a failure becomes a sentence
// in errorMessage (through NativeActionMessageMapper). Every operation that
// takes a batch acts on the batch it is given, the one the sheet drew.
//
// A batch whose resolution the user asked for here and that carries a
// local-resolution manifest is resolved on this machine, through the
// service's LocalReleaseResolver: every batch read hands the manifest over,
// and the resolver makes one attempt per execution id; the press of "Retry
// resolution" asks for a new one. While it runs the resolution line shows
// its step, then the sentence of its failure; its end reads the batch again.
// Cancel, and the removal of a task, which cancels the old batch, stop that
// attempt here too.
//
// close() (also run by the destructor, by Cancel and by Done) ends the sheet's
// life: it aborts a running Prepare or re-create and ends the resolve follow,
// and from then on no reply, failure or wait writes into the model and
// onFinished is not called again. A ship, refresh or cancel already sent runs
// to its end on the service. Work nobody awaits holds the model through a
// QPointer.
//
// Holds the service by reference: AppModel owns it and outlives every sheet.
class ShipTogetherModel final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShipTogetherModel)

public:
    // ---- sentences shown to the user, as they stand
    static inline const QString prepareFailed = QStringLiteral("The combined release could not be prepared. Try again.");
    static inline const QString refreshFailed = QStringLiteral("The combined release could not be refreshed. Try again.");
    static inline const QString shipFailed = QStringLiteral("The combined release could not be shipped. Try again.");
    static inline const QString resolveFailed = QStringLiteral("The conflict could not be resolved. Try again.");
    static inline const QString keepTwoTasks = QStringLiteral("Keep at least two Tasks to ship together.");

    static inline const QString title = QStringLiteral("Ship together");
    static inline const QString subtitle = QStringLiteral("Combine these ready-for-review Tasks into one release.");
    static inline const QString preparingText = QStringLiteral("Preparing the combined release…");
    static inline const QString updatingText = QStringLiteral("Updating the temporary release…");
    static inline const QString resolvingText =
        QStringLiteral("Corvane is resolving the conflict on the temporary release…");
    static inline const QString resolvedText = QStringLiteral("Conflict resolved by Corvane");
    static inline const QString changedFilesHeading = QStringLiteral("Changed files");
    static inline const QString resolvedCaption =
        QStringLiteral("Combined validation will finish before Ship becomes available.");
    static inline const QString validatingText =
        QStringLiteral("The combined change is still being validated. Ship remains a separate decision.");
    static inline const QString shippingText = QStringLiteral("Shipping the combined release…");
    static inline const QString overlapText = QStringLiteral("Some selected changes overlap in the combined release.");
    static inline const QString tasksInvolvedHeading = QStringLiteral("Tasks involved");
    static inline const QString reviewConflictsTitle = QStringLiteral("Review conflicts");
    static inline const QString removeTitle = QStringLiteral("Remove");
    static inline const QString removeMenuTitle = QStringLiteral("Remove a task");
    static inline const QString shippedText = QStringLiteral("The selected Tasks were shipped together.");
    static inline const QString previewLinkTitle = QStringLiteral("Open combined preview");
    static inline const QString releaseLinkTitle = QStringLiteral("Open release on GitHub");
    static inline const QString cancelTitle = QStringLiteral("Cancel");
    static inline const QString doneTitle = QStringLiteral("Done");
    static inline const QString fallbackTaskTitle = QStringLiteral("Task");

    // The pause between two reads while the service resolves, and their limit.
    static constexpr std::chrono::nanoseconds resolvePollInterval = std::chrono::seconds(1);
    static constexpr int resolvePollLimit = 90;

    // `onFinished` is called after a ship that succeeded and on Done; the
    // presenter closes the sheet and refreshes its list in it.
    ShipTogetherModel(QList<TaskDTO> taskSummaries, ReleaseService &service, std::function<void()> onFinished,
                      ShipTogetherModelEnvironment environment = {}, QObject *parent = nullptr);
    ~ShipTogetherModel() override;

    // ---- state; changed() follows every change
    const QList<TaskDTO> &taskSummaries() const { return m_taskSummaries; }
    const std::optional<ReleaseBatchDTO> &release() const { return m_release; }
    const QSet<QString> &excludedTaskIDs() const { return m_excludedTaskIDs; }
    bool isLoading() const { return m_isLoading; }
    bool isShipping() const { return m_isShipping; }
    bool isResolving() const { return m_isResolving; }
    bool showConflictDetails() const { return m_showConflictDetails; }
    bool showResolutionDetails() const { return m_showResolutionDetails; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    // Set by close(); nothing changes after it.
    bool isClosed() const { return m_isClosed; }

    void setShowConflictDetails(bool shown);
    void setShowResolutionDetails(bool shown);
    void toggleConflictDetails() { setShowConflictDetails(!m_showConflictDetails); }
    void toggleResolutionDetails() { setShowResolutionDetails(!m_showResolutionDetails); }

    // ---- derived values
    // The ids of the handed tasks, in their order, that were not removed.
    QStringList includedTaskIDs() const;
    // The handed tasks that were not removed, in their order.
    QList<TaskDTO> includedTasks() const;
    // The resolution's status text, "idle" without a resolution.
    static QString resolutionStatus(const ReleaseBatchDTO &release);
    // The task ids the issues name, in order and without repeats; the
    // batch's tasks when no issue names one.
    static QStringList involvedTaskIDs(const ReleaseBatchDTO &release);
    // The files the issues name, in order and without repeats; else the
    // resolution's files; none without a resolution.
    static std::optional<QStringList> conflictFiles(const ReleaseBatchDTO &release);
    // The batch task's title, else the handed task's, else "Task".
    QString taskTitle(const QString &taskID) const;

    // ---- what the rows show (pure)
    static ShipTogetherLine statusLine(ReleaseBatchStatus status);
    // None when nothing about the checks is known.
    static std::optional<ShipTogetherLine> checksLine(const ReleaseBatchChecksDTO &checks);
    static ShipTogetherResolutionLine resolutionLine(const ReleaseBatchDTO &release);
    static ShipTogetherStatusSection statusSection(const ReleaseBatchDTO &release, bool isShipping);
    // The address a link may open: only an http or https URL with a host.
    static std::optional<QUrl> linkURL(const std::optional<QString> &text);
    static std::optional<QUrl> previewLink(const ReleaseBatchDTO &release) { return linkURL(release.previewURL); }
    static std::optional<QUrl> releaseLink(const ReleaseBatchDTO &release)
    {
        return linkURL(release.productionPullRequestURL);
    }
    // "Files involved (3)".
    static QString filesInvolvedTitle(qsizetype count);
    // The failed batch's reason, when present and non-empty.
    static std::optional<QString> failureText(const ReleaseBatchDTO &release);

    // ---- controls, from the flags
    // Not while a create, read or ship is on its way; at every step of a
    // resolution, which Cancel ends here and on the service.
    bool isCancelEnabled() const { return !m_isLoading && !m_isShipping; }
    QString shipTitle() const;
    bool isShipEnabled() const { return !isBusy(); }
    QString checkAgainTitle() const;
    bool isCheckAgainEnabled() const { return !m_isShipping && !m_isResolving; }
    QString resolveTitle(const ReleaseBatchDTO &release) const;
    bool isResolveEnabled() const { return !m_isResolving && !m_isLoading && !isResolvingHere(); }
    // The shown batch's last resolution attempt on this machine.
    std::optional<LocalReleaseResolutionProgress> localProgress() const;
    bool isResolvingHere() const;
    // The sentence of the shown batch's last attempt here when it failed;
    // it stays until another attempt starts.
    std::optional<QString> localFailureText() const;
    // The line a local resolution in progress shows; none once it ended.
    static std::optional<QString> localProgressText(const LocalReleaseResolutionProgress &progress);
    // The resolution line, with a local resolution in progress first.
    ShipTogetherResolutionLine resolutionLineShown(const ReleaseBatchDTO &release) const;
    QString resolutionDetailsTitle() const;
    // The rows' "Remove" buttons and the menu's entries: three or more
    // tasks included and no removal under way (a second one would replace
    // the batch already cancelled and leave the first new one behind).
    bool canRemoveTasks() const { return !m_isRecreating && includedTaskIDs().size() >= 3; }
    bool isRemoveMenuEnabled(const ReleaseBatchDTO &release) const;
    // True while a removal's cancel and create run.
    bool isRecreating() const { return m_isRecreating; }

    // ---- operations; none throws
    // The sheet appeared: starts Prepare once.
    void start();
    // Creates a batch of the given ids, or of includedTaskIDs() without them.
    QCoro::Task<void> prepareRelease(std::optional<QStringList> taskIDs = std::nullopt);
    // "Check again"; does nothing while any flag is set.
    QCoro::Task<void> refreshRelease(ReleaseBatchDTO release);
    QCoro::Task<void> ship(ReleaseBatchDTO release);
    QCoro::Task<void> resolveConflicts(ReleaseBatchDTO release);
    // Drops the task and starts recreateRelease with the batch shown; with
    // fewer than three tasks included it only sets the sentence, and during
    // a removal's re-create it does nothing.
    void removeTask(const QString &taskID);
    // Cancels the old batch (its outcome ignored) and prepares a new one;
    // when that fails the old batch is dropped, since it is cancelled.
    QCoro::Task<void> recreateRelease(ReleaseBatchDTO replacing);
    // Cancels a held batch that has not shipped, without waiting, and stops
    // its resolution here, then closes and asks to be dismissed. onFinished
    // is not called.
    void cancelBatchAndClose();
    // Calls onFinished, then closes and asks to be dismissed.
    void finishAndClose();
    // Aborts Prepare and the resolve follow; nothing writes into the model
    // afterwards.
    void close();

    // The button forms: each starts its operation without waiting for it.
    void startRefresh(const ReleaseBatchDTO &release);
    void startShip(const ReleaseBatchDTO &release);
    void startResolve(const ReleaseBatchDTO &release);

Q_SIGNALS:
    void changed();
    void errorMessageChanged();
    // Cancel or Done: the sheet closes itself.
    void dismissRequested();

private:
    bool isBusy() const { return m_isLoading || m_isShipping || m_isResolving; }
    void emitChanged() { Q_EMIT changed(); }
    void setRelease(std::optional<ReleaseBatchDTO> release);
    void setIsLoading(bool loading);
    void setIsShipping(bool shipping);
    void setIsResolving(bool resolving);
    void setErrorMessage(std::optional<QString> message);
    // The fallback sentence, or the failure's own when it is a plain one.
    void setFailure(const std::exception_ptr &failure, const QString &fallback);
    // Hands the shown batch's manifest to the resolver when the user asked
    // for its resolution here.
    void handOverManifest();
    // Stops the release's resolution on this machine, when this sheet asked
    // for one: a batch cancelled on the service is never pushed from here.
    void stopLocalResolution(const QString &releaseID);
    void localProgressChanged(const QString &releaseID);
    // One read after a failed ship or resolve: replaces the batch, or empties
    // it when it fails too. False once the model is closed.
    QCoro::Task<bool> readAfterFailure(QString releaseID, CancellationToken cancellation);
    // Prepare's steps; false when the create failed.
    QCoro::Task<bool> runPrepare(std::optional<QStringList> taskIDs);

    QList<TaskDTO> m_taskSummaries;
    ReleaseService &m_service;
    std::function<void()> m_onFinished;
    ShipTogetherModelEnvironment m_environment;

    std::optional<ReleaseBatchDTO> m_release;
    QSet<QString> m_excludedTaskIDs;
    bool m_isLoading = true;
    bool m_isShipping = false;
    bool m_isResolving = false;
    bool m_showConflictDetails = false;
    bool m_showResolutionDetails = false;
    std::optional<QString> m_errorMessage;

    bool m_isClosed = false;
    bool m_started = false;
    bool m_isRecreating = false;
    // Cancelled by close(): aborts Prepare's request and the follow's waits
    // and reads.
    CancellationToken m_closing = CancellationToken::create();
    LocalReleaseResolver *m_resolver = nullptr;
    // Batches whose resolution the user asked for in this sheet.
    QSet<QString> m_resolutionAsked;
    // A press of the resolve button not yet handed to the resolver: its
    // first manifest may start a new attempt of an ended one.
    bool m_resolveAgain = false;
};

} // namespace corvane
