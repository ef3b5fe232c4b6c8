#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/ui/TaskDetailPaneRules.h"

#include <QList>
#include <QWidget>

#include <optional>

#include <functional>

class QAbstractButton;
class QPushButton;
class QUrl;

namespace corvane {

class FlowLayout;
class TaskDetailPaneModel;
class TaskWebPreviewRow;
class TextLabel;

// The header's action area: the last error or success sentence of the
// pane's actions and one row of the next steps for the shown task (apply,
// review, create a pull request, the native preview's controls, retry, the
// hosted preview), and under it the local web preview's row. What is offered
// is decided by taskDetailRules (the web preview row by its own rules);
// every button starts a model operation. Hidden when nothing is on offer. The
// model outlives the area (both belong to the pane).
class TaskDetailActionArea final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailActionArea)

public:
    // Opens the hosted preview's address outside the app.
    using OpenURL = std::function<void(const QUrl &)>;

    // Points, times the scale.
    static constexpr double spacing = 10;
    // Between the lines of a row that wraps.
    static constexpr double rowLineSpacing = 8;
    static constexpr double errorSpacing = 6;
    static constexpr double symbolSize = 14;
    static constexpr QStringView dismissErrorTitle = u"Dismiss";

    TaskDetailActionArea(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics, OpenURL openURL,
                         QWidget *parent = nullptr);
    ~TaskDetailActionArea() override;

    // Follows the model's state; the pane calls it on every change.
    void refresh();

    const taskDetailRules::ActionArea &content() const { return m_content; }
    // The row's button of that kind, null when not offered.
    QAbstractButton *button(taskDetailRules::ControlKind kind) const;
    // The titles of the row's controls, in order (the spinner has none).
    QStringList controlTitles() const;
    TextLabel *errorLabel() const { return m_errorText; }
    TextLabel *successLabel() const { return m_successText; }
    QPushButton *recoveryButton() const { return m_recoveryButton; }
    // Closes the error line.
    QAbstractButton *dismissErrorButton() const { return m_dismissError; }
    // The row of the next steps; its controls wrap onto further lines.
    QWidget *controlRow() const { return m_row; }
    // The local web preview's own row, under the other controls.
    TaskWebPreviewRow *webPreviewRow() const { return m_webPreviewRow; }

private:
    void rebuildRow();
    void parkFocus();
    void restoreFocus();
    QWidget *makeControl(const taskDetailRules::Control &control);
    void run(taskDetailRules::ControlKind kind);

    TaskDetailPaneModel &m_model;
    CorvaneLayoutMetrics m_metrics;
    OpenURL m_openURL;
    taskDetailRules::ActionArea m_content;
    bool m_built = false;

    QWidget *m_errorBlock = nullptr;
    TextLabel *m_errorText = nullptr;
    QPushButton *m_recoveryButton = nullptr;
    QAbstractButton *m_dismissError = nullptr;
    QWidget *m_successLine = nullptr;
    TextLabel *m_successText = nullptr;
    QWidget *m_row = nullptr;
    FlowLayout *m_rowLayout = nullptr;
    QList<QPair<taskDetailRules::ControlKind, QWidget *>> m_controls;
    // The control that had the keyboard focus when the row was rebuilt
    // under it; the row holds the focus until that control is back.
    std::optional<taskDetailRules::ControlKind> m_parkedFocus;
    TaskWebPreviewRow *m_webPreviewRow = nullptr;
};

} // namespace corvane
