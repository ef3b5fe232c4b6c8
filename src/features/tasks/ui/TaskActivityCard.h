#pragma once

#include "features/tasks/TaskActivityText.h"
#include "ui/kit/CorvaneLayoutMetrics.h"
#include "records/TaskChecksAndActivity.h"

#include <QFrame>
#include <QList>
#include <QStringView>

class QAbstractButton;
class QLabel;

namespace corvane {

class LazyPlainTextView;

// One event of the activity timeline: the rail (a dot, and a connector down
// to the next event) beside the message, the meta line and the details.
class TaskActivityRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskActivityRow)

public:
    static constexpr QStringView detailPrefix = u"Detail: ";
    static constexpr QStringView commandPrefix = u"Command: ";
    static constexpr QStringView exitCodePrefix = u"Exit code: ";

    TaskActivityRow(const TaskActivityDTO &event, taskActivity::RunPlace place, bool isLast,
                    CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);

    const QString &eventID() const { return m_eventID; }
    bool isLast() const { return m_isLast; }

    QLabel *messageLabel() const { return m_message; }
    QLabel *metaLabel() const { return m_meta; }
    // Null when the event has no details worth showing.
    QAbstractButton *detailsButton() const { return m_detailsButton; }
    bool detailsExpanded() const;
    void setDetailsExpanded(bool expanded);
    // The opened details' lines (null when not shown).
    QLabel *detailLabel() const { return m_detail; }
    QLabel *commandLabel() const { return m_command; }
    LazyPlainTextView *rawOutputView() const { return m_rawOutput; }
    QLabel *exitCodeLabel() const { return m_exitCode; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_eventID;
    bool m_isLast;
    CorvaneLayoutMetrics m_metrics;
    QLabel *m_message = nullptr;
    QLabel *m_meta = nullptr;
    QAbstractButton *m_detailsButton = nullptr;
    QWidget *m_details = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_command = nullptr;
    LazyPlainTextView *m_rawOutput = nullptr;
    QLabel *m_exitCode = nullptr;
};

// The task's activity timeline: a disclosure "Activity", collapsed at first,
// over one row per event in the order the service sent them, each with its
// rewritten message, relative time, title and, when there is something to
// show, its diagnostics behind "View details" (raw output in a lazily laid
// out plain-text view, so a large output does not stall the pane). The
// texts come from taskActivity (TaskActivityText.h). Main thread only.
class TaskActivityCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskActivityCard)

public:
    static constexpr QStringView title = u"Activity";
    static constexpr QStringView symbol = u"clock.arrow.circlepath";
    static constexpr QStringView viewDetailsText = u"View details";

    TaskActivityCard(QList<TaskActivityDTO> activity, CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);
    ~TaskActivityCard() override;

    const QList<TaskActivityDTO> &activity() const { return m_activity; }
    CorvaneLayoutMetrics metrics() const { return m_metrics; }

    // A new activity list for the same task: the card stays open or closed,
    // and each event's "View details" stays as it was, matched by event id,
    // so a poll that brings one more event does not fold the timeline away.
    // `place` is where the task ran, which decides the names its messages
    // keep.
    void setActivity(QList<TaskActivityDTO> activity,
                     taskActivity::RunPlace place = taskActivity::RunPlace::service);
    taskActivity::RunPlace runPlace() const { return m_place; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // ---- parts, for tests
    QAbstractButton *disclosureButton() const { return m_disclosure; }
    // The rows, built on first expansion; empty while collapsed before that.
    QList<TaskActivityRow *> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildRows();

    QList<TaskActivityDTO> m_activity;
    taskActivity::RunPlace m_place = taskActivity::RunPlace::service;
    CorvaneLayoutMetrics m_metrics;
    bool m_expanded = false;
    QAbstractButton *m_disclosure = nullptr;
    QWidget *m_content = nullptr;
    QList<TaskActivityRow *> m_rows;
};

} // namespace corvane
