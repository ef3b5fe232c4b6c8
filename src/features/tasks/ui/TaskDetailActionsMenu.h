#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"
#include "features/tasks/ui/TaskDetailPaneRules.h"

#include <QList>
#include <QToolButton>

class QAction;
class QMenu;

namespace corvane {

class TaskDetailPaneModel;

// The header's "Task actions" button: an ellipsis that opens a menu of the
// lifecycle changes and the pull-request links the shown task allows. A
// lifecycle entry only asks the model for its confirmation dialog; the
// pull-request entries open the picker or unlink. Disabled while the pane is
// busy. The model outlives the button (both belong to the pane).
class TaskDetailActionsMenu final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskDetailActionsMenu)

public:
    // Points, times the scale: the title-3 size of the symbol.
    static constexpr double symbolSize = 20;

    TaskDetailActionsMenu(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics, QWidget *parent = nullptr);
    ~TaskDetailActionsMenu() override;

    QMenu *actionsMenu() const { return m_menu; }
    // The entries on offer now, dividers included.
    const QList<taskDetailRules::MenuEntry> &entries() const { return m_entries; }
    // The menu's action with that title; null when not offered.
    QAction *action(const QString &title) const;

    // Follows the model's state; the pane calls it on every change.
    void refresh();

private:
    void trigger(taskDetailRules::MenuCommand command);
    void rebuild();

    TaskDetailPaneModel &m_model;
    QMenu *m_menu = nullptr;
    QList<taskDetailRules::MenuEntry> m_entries;
    bool m_built = false;
};

} // namespace corvane
