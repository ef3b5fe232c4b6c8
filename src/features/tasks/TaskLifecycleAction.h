#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace corvane {

// A change of a task's life that the detail pane runs only after the user
// confirmed it in the "Task action" dialog. The raw value is the case name
// and is also the running action's id in the pane.
enum class TaskLifecycleAction { stop, resume, archive, restore, complete, revert, delete_ };

inline constexpr std::array<TaskLifecycleAction, 7> allTaskLifecycleActions{
    TaskLifecycleAction::stop,   TaskLifecycleAction::resume, TaskLifecycleAction::archive,
    TaskLifecycleAction::restore, TaskLifecycleAction::complete, TaskLifecycleAction::revert,
    TaskLifecycleAction::delete_,
};

namespace taskLifecycleAction {

QString rawValue(TaskLifecycleAction action);
// Exactly the seven raw values, case-sensitive ("Stop" is nothing).
std::optional<TaskLifecycleAction> fromRawValue(QStringView raw);

// The dialog's message: what will happen.
QString confirmationMessage(TaskLifecycleAction action);
// The confirm button's title while the pane is idle ("Delete task").
QString confirmLabel(TaskLifecycleAction action);
// The confirm button's title while the pane is busy, and the running
// action's progress title ("Deleting…").
QString progressLabel(TaskLifecycleAction action);
// Only delete is destructive.
bool isDestructive(TaskLifecycleAction action);

} // namespace taskLifecycleAction
} // namespace corvane
