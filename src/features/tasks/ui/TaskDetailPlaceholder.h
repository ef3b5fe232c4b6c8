#pragma once

#include "app/model/CorvaneLayoutMetrics.h"
#include "features/tasks/ui/TaskDetailPaneInputs.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace corvane {

class Spinner;
class TaskDetailEmptyView;
class TaskStatusBadge;

// The detail column until the full detail pane exists: the placeholder
// when nothing is selected, the loading and error states, and for a task
// its identifier, title, status and description, with the narrow layout's
// back button. It shows what its inputs say and calls only `retry` and
// `onBack`.
class TaskDetailPlaceholder final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailPlaceholder)

public:
    static constexpr QStringView backTitle = u"Tasks";
    static constexpr QStringView loadingText = u"Loading task…";
    static constexpr QStringView retryTitle = u"Retry";

    explicit TaskDetailPlaceholder(CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);
    ~TaskDetailPlaceholder() override;

    void setInputs(TaskDetailPaneInputs inputs);
    const TaskDetailPaneInputs &inputs() const { return m_inputs; }

    // What is on show: "empty", "blank", "loading", "error" or "task".
    QString state() const;
    QPushButton *backButton() const { return m_backButton; }
    QPushButton *retryButton() const { return m_retryButton; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *errorLabel() const { return m_error; }

private:
    CorvaneLayoutMetrics m_metrics;
    TaskDetailPaneInputs m_inputs;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_blank = nullptr;
    TaskDetailEmptyView *m_empty = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_errorPage = nullptr;
    QWidget *m_taskPage = nullptr;
    QWidget *m_taskScroll = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_retryButton = nullptr;
    QLabel *m_identifier = nullptr;
    QLabel *m_title = nullptr;
    TaskStatusBadge *m_badge = nullptr;
    QLabel *m_repository = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace corvane
