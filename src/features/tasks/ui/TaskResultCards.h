#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/TaskDetailRepositoryRecords.h"
#include "records/TaskRevertSourceDTO.h"
#include "ui/kit/CorvanePalette.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace corvane {

// The card of the repositories a task changed: the task's "What changed"
// summary above one row per repository (name, primary badge, file count,
// finalization state, its state on GitHub). Display only; rebuilt with the
// detail. Main thread only.
class TaskRepositoryChangesCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskRepositoryChangesCard)

public:
    static constexpr QStringView summaryTitle = u"What changed";
    static constexpr QStringView primaryBadgeText = u"Primary";
    static constexpr QStringView noPullRequestText = u"No PR";
    static constexpr QStringView branchReadyText = u"Branch ready";

    // Points, times the scale.
    static constexpr double padding = 16;
    static constexpr double spacing = 9;
    static constexpr double cornerRadius = 10; // not scaled

    // ---- the row rules, pure
    // "1 file changed", "3 files changed"; none without a changed path.
    static std::optional<QString> fileCountText(const TaskDetailRepositoryDTO &entry);
    // The finalization state as words ("in_progress" reads "In Progress");
    // none without a finalization.
    static std::optional<QString> finalizationText(const TaskDetailRepositoryDTO &entry);
    // Green for completed or unchanged, red for failed, else secondary.
    static ColorRole finalizationColor(const QString &state);
    // "No PR", "Branch ready" or "PR #42".
    static QString gitHubStatusText(const TaskDetailRepositoryDTO &entry);
    // Whether the status is a pull request number (default colour) rather
    // than a secondary caption.
    static bool gitHubStatusIsPullRequest(const TaskDetailRepositoryDTO &entry);

    TaskRepositoryChangesCard(QList<TaskDetailRepositoryDTO> repositories, std::optional<QString> whatChanged,
                              CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);

    const QList<TaskDetailRepositoryDTO> &repositories() const { return m_repositories; }
    const std::optional<QString> &whatChanged() const { return m_whatChanged; }
    CorvaneLayoutMetrics metrics() const { return m_metrics; }

    // ---- parts, for tests: the summary label (null without one), and the
    // rows in order, each with its object name set to the entry's id.
    QLabel *summaryLabel() const { return m_summary; }
    QList<QWidget *> rows() const { return m_rows; }
    // The dividers between blocks, in order.
    QList<QWidget *> dividers() const { return m_dividers; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<TaskDetailRepositoryDTO> m_repositories;
    std::optional<QString> m_whatChanged;
    CorvaneLayoutMetrics m_metrics;
    QLabel *m_summary = nullptr;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_dividers;
};

// The card of the task's pull request: "#128 · Open". Display only.
class TaskPullRequestCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskPullRequestCard)

public:
    static constexpr QStringView title = u"Pull request";
    static constexpr QStringView symbol = u"arrow.triangle.branch";

    TaskPullRequestCard(TaskDetailPullRequestDTO pullRequest, CorvaneLayoutMetrics metrics,
                        QWidget *parent = nullptr);

    const TaskDetailPullRequestDTO &pullRequest() const { return m_pullRequest; }
    CorvaneLayoutMetrics metrics() const { return m_metrics; }

    QLabel *numberLabel() const { return m_number; }
    QLabel *stateLabel() const { return m_state; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TaskDetailPullRequestDTO m_pullRequest;
    CorvaneLayoutMetrics m_metrics;
    QLabel *m_number = nullptr;
    QLabel *m_state = nullptr;
};

// The card of the task a revert task undoes: a link button to that task and
// its pull request's number, a link only for a web address. Main thread
// only; the open-task action runs as a coroutine the card does not keep.
class TaskRevertSourceCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskRevertSourceCard)

public:
    using OpenTask = std::function<QCoro::Task<void>(QString taskID)>;
    // Opens a web address outside the app (the app model's UrlOpener).
    using OpenURL = std::function<void(const QUrl &)>;

    static constexpr QStringView title = u"Reverts";
    static constexpr QStringView symbol = u"arrow.uturn.backward";
    static constexpr QStringView originalTaskTitle = u"Original task";
    static constexpr QStringView originalPullRequestTitle = u"Original pull request";

    // The address the pull-request number may open: http or https with a
    // host, else none (the number stays plain text).
    static std::optional<QUrl> openablePullRequestURL(const TaskRevertSourceDTO::OriginalPullRequest &pullRequest);

    TaskRevertSourceCard(TaskRevertSourceDTO source, CorvaneLayoutMetrics metrics, OpenTask onOpenTask,
                         OpenURL onOpenURL, QWidget *parent = nullptr);

    const TaskRevertSourceDTO &source() const { return m_source; }
    CorvaneLayoutMetrics metrics() const { return m_metrics; }

    // ---- parts, for tests (null when not shown)
    QAbstractButton *taskButton() const { return m_taskButton; }
    QLabel *taskIdentifierLabel() const { return m_identifier; }
    // A link button when the number opens an address, else null and the
    // number is pullRequestLabel.
    QAbstractButton *pullRequestLink() const { return m_pullRequestLink; }
    QLabel *pullRequestLabel() const { return m_pullRequestLabel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TaskRevertSourceDTO m_source;
    CorvaneLayoutMetrics m_metrics;
    OpenTask m_onOpenTask;
    OpenURL m_onOpenURL;
    QAbstractButton *m_taskButton = nullptr;
    QLabel *m_identifier = nullptr;
    QAbstractButton *m_pullRequestLink = nullptr;
    QLabel *m_pullRequestLabel = nullptr;
};

} // namespace corvane
