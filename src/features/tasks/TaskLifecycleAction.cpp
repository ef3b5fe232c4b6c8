/*
 * Turns a lifecycle action into its raw text and its dialog and progress wording, and turns raw
 * text back into an action. The functions keep no state; parsing runs through rawValue, so both
 * directions share one table of spellings.
 */
#include "TaskLifecycleAction.h"

namespace corvane::taskLifecycleAction {

using namespace Qt::Literals::StringLiterals;

QString rawValue(TaskLifecycleAction action)
{
    switch (action) {
    case TaskLifecycleAction::stop:
        return u"stop"_s;
    case TaskLifecycleAction::resume:
        return u"resume"_s;
    case TaskLifecycleAction::archive:
        return u"archive"_s;
    case TaskLifecycleAction::restore:
        return u"restore"_s;
    case TaskLifecycleAction::complete:
        return u"complete"_s;
    case TaskLifecycleAction::revert:
        return u"revert"_s;
    // `delete` is a C++ keyword, so the enumerator has an underscore that the raw text lacks:
    // "delete" parses, "delete_" does not.
    case TaskLifecycleAction::delete_:
        return u"delete"_s;
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

std::optional<TaskLifecycleAction> fromRawValue(QStringView raw)
{
    // A new action must also join allTaskLifecycleActions, or its raw text will parse to nothing.
    // Empty input matches no listed action and also ends in nullopt.
    for (const TaskLifecycleAction action : allTaskLifecycleActions) {
        if (raw == rawValue(action))
            return action;
    }
    return std::nullopt;
}

QString confirmationMessage(TaskLifecycleAction action)
{
    switch (action) {
    case TaskLifecycleAction::stop:
        return u"Corvane will stop the current task work. You can resume it later."_s;
    case TaskLifecycleAction::resume:
        return u"Corvane will resume the existing task work."_s;
    case TaskLifecycleAction::archive:
        return u"This task will be hidden from the active task list."_s;
    case TaskLifecycleAction::restore:
        return u"This task will return to its current canonical status."_s;
    case TaskLifecycleAction::complete:
        return u"Mark this task as complete."_s;
    case TaskLifecycleAction::revert:
        return u"Corvane will create a new task to safely revert the merged change."_s;
    case TaskLifecycleAction::delete_:
        // The adjacent literals join into one string before the suffix applies; the space closing
        // the first piece keeps "is" and "left" apart.
        return u"This permanently deletes the task and its internal execution history. Any remote GitHub branch is "
               u"left untouched."_s;
    }
    return {};
}

QString confirmLabel(TaskLifecycleAction action)
{
    switch (action) {
    case TaskLifecycleAction::stop:
        return u"Stop work"_s;
    case TaskLifecycleAction::resume:
        return u"Resume work"_s;
    case TaskLifecycleAction::archive:
        return u"Archive task"_s;
    case TaskLifecycleAction::restore:
        return u"Restore task"_s;
    case TaskLifecycleAction::complete:
        return u"Mark done"_s;
    case TaskLifecycleAction::revert:
        return u"Revert change"_s;
    case TaskLifecycleAction::delete_:
        return u"Delete task"_s;
    }
    return {};
}

// The labels end in the single character U+2026, not three dots, which matters to code comparing
// or searching them.
QString progressLabel(TaskLifecycleAction action)
{
    switch (action) {
    case TaskLifecycleAction::stop:
        return u"Stopping…"_s;
    case TaskLifecycleAction::resume:
        return u"Resuming…"_s;
    case TaskLifecycleAction::archive:
        return u"Archiving…"_s;
    case TaskLifecycleAction::restore:
        return u"Restoring…"_s;
    case TaskLifecycleAction::complete:
        return u"Completing…"_s;
    case TaskLifecycleAction::revert:
        return u"Reverting…"_s;
    case TaskLifecycleAction::delete_:
        return u"Deleting…"_s;
    }
    return {};
}

// A new action counts as not destructive until it is named here, since no switch prompts for a
// decision.
bool isDestructive(TaskLifecycleAction action) { return action == TaskLifecycleAction::delete_; }

} // namespace corvane::taskLifecycleAction
