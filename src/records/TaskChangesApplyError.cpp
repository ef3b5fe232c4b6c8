/*
 * Builds the errors of applying a task's changes and turns them into text for the user. Each
 * factory fixes the kind, and errorDescription() later picks the wording from that kind alone:
 * some kinds return the message handed to the factory, the others a fixed sentence.
 */
#include "TaskChangesApplyError.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

TaskChangesApplyError TaskChangesApplyError::unavailable(QString message)
{
    return TaskChangesApplyError(Kind::unavailable, std::move(message));
}
TaskChangesApplyError TaskChangesApplyError::sourceUnavailable(QString message)
{
    return TaskChangesApplyError(Kind::sourceUnavailable, std::move(message));
}
// The message is stored with the error, but errorDescription() answers a conflict with its fixed
// text instead.
TaskChangesApplyError TaskChangesApplyError::conflict(QString message)
{
    return TaskChangesApplyError(Kind::conflict, std::move(message));
}
TaskChangesApplyError TaskChangesApplyError::git(QString message)
{
    return TaskChangesApplyError(Kind::git, std::move(message));
}
// Takes no message, since the kind alone decides the text.
TaskChangesApplyError TaskChangesApplyError::trackedLocalChanges()
{
    return TaskChangesApplyError(Kind::trackedLocalChanges);
}
TaskChangesApplyError TaskChangesApplyError::conflictingUntrackedFiles()
{
    return TaskChangesApplyError(Kind::conflictingUntrackedFiles);
}
TaskChangesApplyError TaskChangesApplyError::detachedHead() { return TaskChangesApplyError(Kind::detachedHead); }

QString TaskChangesApplyError::errorDescription() const
{
    switch (m_kind) {
    case Kind::unavailable:
    case Kind::sourceUnavailable:
    case Kind::git:
        // Returned as the factory received it, so an empty message gives an empty description.
        return m_message;
    case Kind::conflict:
        return u"Needs you: the completed change conflicts with your current branch. Your checkout was restored "
               u"without applying it."_s;
    case Kind::trackedLocalChanges:
        return u"Apply changes is blocked by tracked local changes. Commit, stash, or discard your own changes "
               u"first."_s;
    case Kind::conflictingUntrackedFiles:
        return u"Apply changes is blocked because untracked files conflict with paths changed by this Task. Move, "
               u"rename, or remove those files first."_s;
    case Kind::detachedHead:
        return u"Apply changes needs a checked-out local branch."_s;
    }
    // Reached only if `m_kind` matches no case above; the result is then a null string.
    return {};
}

} // namespace corvane
