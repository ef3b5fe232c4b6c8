/*
 * Keeps a popup menu in step with the entries that taskDetailRules derives from the task detail
 * and the pane state. refresh() compares the new entries with m_entries and calls rebuild() only
 * on a difference. Each action made there carries its command into trigger(), which turns it into
 * a model call. The menu has to exist before the first refresh(), which the constructor makes as
 * its last step.
 */
#include "features/tasks/ui/TaskDetailActionsMenu.h"

#include "features/tasks/TaskDetailPaneModel.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneMenus.h"
#include "ui/kit/CorvaneType.h"

#include <QAction>
#include <QMenu>

namespace corvane {

using taskDetailRules::MenuCommand;
using taskDetailRules::MenuEntry;

TaskDetailActionsMenu::TaskDetailActionsMenu(TaskDetailPaneModel &model, CorvaneLayoutMetrics metrics,
                                             QWidget *parent)
    : QToolButton(parent), m_model(model)
{
    setObjectName(QStringLiteral("taskActionsMenu"));
    setAccessibleName(taskDetailRules::actionsMenuAccessibleName.toString());
    setToolTip(taskDetailRules::actionsMenuAccessibleName.toString());
    setIcon(CorvaneIcons::icon(taskDetailRules::actionsMenuSymbol, ColorRole::secondaryText));
    const int side = CorvaneSpacing::pixels(symbolSize, metrics.scale);
    setIconSize(QSize(side, side));
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setMinimumSize(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, metrics.scale),
                   CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, metrics.scale));
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("taskActionsMenuPopup"));
    // Opened by hand rather than with setMenu, so the style draws no
    // drop-down arrow beside the ellipsis.
    connect(this, &QToolButton::clicked, this, [this] {
        // Without a task there are no entries, and a click then opens nothing. Otherwise the
        // popup's corner is put at the button's lower left.
        if (!m_menu->isEmpty())
            m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
    CorvaneMenus::restOnClose(*this, *m_menu);
    refresh();
}

TaskDetailActionsMenu::~TaskDetailActionsMenu() = default;

// Separators are skipped so that an empty title cannot match one. With duplicate titles the first
// action wins.
QAction *TaskDetailActionsMenu::action(const QString &title) const
{
    for (QAction *item : m_menu->actions()) {
        if (!item->isSeparator() && item->text() == title)
            return item;
    }
    return nullptr;
}

void TaskDetailActionsMenu::refresh()
{
    // Set before the early return below, because the busy state can change while the entries stay
    // equal.
    setEnabled(!m_model.isBusy());
    const std::optional<TaskDetailDTO> &detail = m_model.detail();
    QList<MenuEntry> entries;
    if (detail)
        entries = taskDetailRules::actionsMenuEntries(*detail, taskDetailRules::paneState(m_model));
    // Equal entries leave the existing actions in place, so a refresh without a difference does
    // not disturb an open menu.
    if (m_built && entries == m_entries)
        return;
    m_entries = std::move(entries);
    m_built = true;
    rebuild();
}

void TaskDetailActionsMenu::rebuild()
{
    // An entry's own trigger can lead here: its action is let go later,
    // not deleted while it is still emitting.
    for (QAction *item : m_menu->actions()) {
        // actions() returns its own list, so removing entries does not upset the loop. Removal
        // takes effect at once, while the object lives on until the event loop deletes it.
        m_menu->removeAction(item);
        item->deleteLater();
    }
    for (const MenuEntry &entry : m_entries) {
        // A divider has no command to run, so it gets neither a title nor a handler.
        if (entry.command == MenuCommand::divider) {
            m_menu->addSeparator();
            continue;
        }
        QAction *item = entry.destructive
            ? CorvaneMenus::addDestructiveEntry(*m_menu, entry.symbol, entry.title)
            : m_menu->addAction(CorvaneIcons::icon(entry.symbol, ColorRole::primaryText), entry.title);
        item->setEnabled(entry.enabled);
        item->setProperty("destructive", entry.destructive);
        // Copied because entry refers into m_entries, which a later refresh() replaces while the
        // action may still exist.
        const MenuCommand command = entry.command;
        connect(item, &QAction::triggered, this, [this, command] { trigger(command); });
    }
}

// Lifecycle commands share one model request and differ only in the action passed. Changing and
// linking a pull request likewise share the picker and differ in its mode.
void TaskDetailActionsMenu::trigger(MenuCommand command)
{
    switch (command) {
    case MenuCommand::stop:
        m_model.requestLifecycleAction(TaskLifecycleAction::stop);
        break;
    case MenuCommand::resume:
        m_model.requestLifecycleAction(TaskLifecycleAction::resume);
        break;
    case MenuCommand::archive:
        m_model.requestLifecycleAction(TaskLifecycleAction::archive);
        break;
    case MenuCommand::restore:
        m_model.requestLifecycleAction(TaskLifecycleAction::restore);
        break;
    case MenuCommand::revert:
        m_model.requestLifecycleAction(TaskLifecycleAction::revert);
        break;
    case MenuCommand::deleteTask:
        m_model.requestLifecycleAction(TaskLifecycleAction::delete_);
        break;
    case MenuCommand::changePullRequest:
        m_model.openPullRequestPicker(TaskPullRequestPickerMode::change);
        break;
    case MenuCommand::linkPullRequest:
        m_model.openPullRequestPicker(TaskPullRequestPickerMode::link);
        break;
    case MenuCommand::unlinkPullRequest:
        m_model.unlinkPullRequest();
        break;
    // Listed only to complete the switch: rebuild() connects no action for a divider.
    case MenuCommand::divider:
        break;
    }
}

} // namespace corvane
