#pragma once

#include "platform/Error.h"

#include <QString>

namespace corvane {

// The error of the local worktree and Codex hand-off operations. Every case
// words itself as a finished sentence for the user.
class CodexWorktreeError final : public UserFacingError {
public:
    enum class Kind {
        repositoryMismatch,
        worktreeOccupied,
        gitFailure,
        codexLaunchFailed,
        repositoryNotFound,
        invalidBranch,
        dirtyWorktree,
    };

    static CodexWorktreeError repositoryMismatch(QString expected, QString actual);
    // folderPath: the file-system path of the occupied checkout folder.
    static CodexWorktreeError worktreeOccupied(QString folderPath);
    static CodexWorktreeError gitFailure(QString message);
    static CodexWorktreeError codexLaunchFailed(QString message);
    static CodexWorktreeError repositoryNotFound();
    static CodexWorktreeError invalidBranch();
    static CodexWorktreeError dirtyWorktree();

    Kind kind() const { return m_kind; }
    // The expected repository of repositoryMismatch; empty otherwise.
    const QString &expected() const { return m_expected; }
    // The actual repository of repositoryMismatch; empty otherwise.
    const QString &actual() const { return m_actual; }
    // The folder of worktreeOccupied; empty otherwise.
    const QString &folderPath() const { return m_folderPath; }
    // The message of gitFailure and codexLaunchFailed; empty otherwise.
    const QString &message() const { return m_message; }

    QString errorDescription() const override;

private:
    explicit CodexWorktreeError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    QString m_expected;
    QString m_actual;
    QString m_folderPath;
    QString m_message;
};

} // namespace corvane
