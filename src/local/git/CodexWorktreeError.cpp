/*
 * Builds the hand-off errors and words them for the user. Each factory fixes the kind and fills
 * just the fields that belong to it, and errorDescription later picks the sentence by kind and
 * puts those fields in. A new kind therefore needs a factory and a case in the switch, and both
 * must agree on the field used.
 */
#include "CodexWorktreeError.h"

namespace corvane {

using namespace Qt::Literals::StringLiterals;

// Both arguments are names of the same type, so their order matters: expected "a/b" and actual
// "c/d" read as "The selected local folder is c/d, but this task belongs to a/b."
CodexWorktreeError CodexWorktreeError::repositoryMismatch(QString expected, QString actual)
{
    CodexWorktreeError error(Kind::repositoryMismatch);
    error.m_expected = std::move(expected);
    error.m_actual = std::move(actual);
    return error;
}

CodexWorktreeError CodexWorktreeError::worktreeOccupied(QString folderPath)
{
    CodexWorktreeError error(Kind::worktreeOccupied);
    error.m_folderPath = std::move(folderPath);
    return error;
}

CodexWorktreeError CodexWorktreeError::gitFailure(QString message)
{
    CodexWorktreeError error(Kind::gitFailure);
    error.m_message = std::move(message);
    return error;
}

CodexWorktreeError CodexWorktreeError::codexLaunchFailed(QString message)
{
    CodexWorktreeError error(Kind::codexLaunchFailed);
    error.m_message = std::move(message);
    return error;
}

CodexWorktreeError CodexWorktreeError::repositoryNotFound() { return CodexWorktreeError(Kind::repositoryNotFound); }
CodexWorktreeError CodexWorktreeError::invalidBranch() { return CodexWorktreeError(Kind::invalidBranch); }
CodexWorktreeError CodexWorktreeError::dirtyWorktree() { return CodexWorktreeError(Kind::dirtyWorktree); }

QString CodexWorktreeError::errorDescription() const
{
    switch (m_kind) {
    case Kind::repositoryMismatch:
        return u"The selected local folder is "_s + m_actual + u", but this task belongs to "_s + m_expected + u"."_s;
    case Kind::worktreeOccupied:
        return u"The Corvane Codex worktree is already in use at "_s + m_folderPath + u"."_s;
    // The message closes the text and no full stop follows it, so callers pass a finished
    // sentence. The same holds for codexLaunchFailed.
    case Kind::gitFailure:
        return u"The isolated Codex checkout could not be prepared: "_s + m_message;
    case Kind::codexLaunchFailed:
        return u"Codex could not be opened: "_s + m_message;
    case Kind::repositoryNotFound:
        return u"The Corvane-managed checkout could not be prepared."_s;
    case Kind::invalidBranch:
        return u"The pull request returned an invalid branch name."_s;
    case Kind::dirtyWorktree:
        return u"The Codex workspace has uncommitted or untracked changes. Commit, stash, or discard them before "
               u"opening the latest task version."_s;
    }
    // Reached only by a value outside the enumeration, as every named kind returns above.
    return {};
}

} // namespace corvane
