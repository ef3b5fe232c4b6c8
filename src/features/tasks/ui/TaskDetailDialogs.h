#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/ui/TaskPullRequestPickerView.h"

// Complete types for the guarded pointers below.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringView>

class QWidget;

namespace corvane {

class TaskDetailPaneModel;

// Presents the detail pane's dialogs from its model's state: the "Task
// action" confirmation while a lifecycle action is pending, "Local changes
// need attention" while Commit & Apply waits, and the pull-request picker
// while a picker mode is set, each window-modal over the host's window.
// A dialog closed by Cancel, Escape or the window's close runs nothing and
// clears its state in the model; one whose state the model cleared itself
// (a confirmation, a change of the shown task) is closed without a word
// back. The model and the host outlive this object (the pane owns all
// three and destroys this one first). Main thread only.
class TaskDetailDialogs final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailDialogs)

public:
    static constexpr QStringView lifecycleTitle = u"Task action";
    static constexpr QStringView commitAndApplyTitle = u"Local changes need attention";
    static constexpr QStringView commitAndApplyMessage =
        u"Corvane will commit tracked local changes on your current branch, then apply this Task. Untracked files "
        u"will remain untouched.";
    static constexpr QStringView commitAndApplyConfirmTitle = u"Commit & Apply";
    static constexpr QStringView cancelTitle = u"Cancel";

    TaskDetailDialogs(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics, QWidget *host);
    ~TaskDetailDialogs() override;

    // The dialogs on show, null while closed; for the pane's tests.
    QDialog *lifecycleDialog() const { return m_lifecycle; }
    QPushButton *lifecycleActionButton() const { return m_lifecycleAction; }
    QPushButton *lifecycleCancelButton() const { return m_lifecycleCancel; }
    QDialog *commitAndApplyDialog() const { return m_commitAndApply; }
    QPushButton *commitAndApplyButton() const { return m_commitAndApplyAction; }
    TaskPullRequestPickerView *picker() const { return m_picker; }

private:
    void sync();
    void syncLifecycle();
    void syncCommitAndApply();
    void syncPicker();

    void presentLifecycle();
    void presentCommitAndApply();
    // Forgets the dialog on show and hands it back for closing.
    QDialog *takeLifecycle();
    QDialog *takeCommitAndApply();
    // Takes the dialog off screen without telling the model.
    static void close(QDialog *dialog);

    TaskDetailPaneModel &m_model;
    CorvaneLayoutMetrics m_metrics;
    QPointer<QWidget> m_host;

    QPointer<QDialog> m_lifecycle;
    QPointer<QPushButton> m_lifecycleAction;
    QPointer<QPushButton> m_lifecycleCancel;
    // The menu offered the pending action when the question was asked.
    bool m_lifecycleWasOffered = false;
    QPointer<QDialog> m_commitAndApply;
    QPointer<QPushButton> m_commitAndApplyAction;
    QPointer<TaskPullRequestPickerView> m_picker;
};

} // namespace corvane
