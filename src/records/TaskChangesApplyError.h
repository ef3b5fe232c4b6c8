#pragma once

#include "platform/Error.h"

#include <QString>

namespace corvane {

// The error of applying a finished task's commits onto the user's own
// checkout. Every case words itself as a finished sentence for the user; the
// detail pane shows it as it stands and recognises trackedLocalChanges, which
// committing the user's own changes first can resolve.
class TaskChangesApplyError final : public UserFacingError {
public:
    enum class Kind {
        unavailable,
        sourceUnavailable,
        conflict,
        git,
        trackedLocalChanges,
        conflictingUntrackedFiles,
        detachedHead,
    };

    // message: the whole sentence, shown as it stands.
    static TaskChangesApplyError unavailable(QString message);
    static TaskChangesApplyError sourceUnavailable(QString message);
    // message: what git said; the user sees the fixed conflict sentence.
    static TaskChangesApplyError conflict(QString message);
    static TaskChangesApplyError git(QString message);
    static TaskChangesApplyError trackedLocalChanges();
    static TaskChangesApplyError conflictingUntrackedFiles();
    static TaskChangesApplyError detachedHead();

    Kind kind() const { return m_kind; }
    // The text of unavailable, sourceUnavailable, conflict and git; empty
    // otherwise.
    const QString &message() const { return m_message; }

    QString errorDescription() const override;

    friend bool operator==(const TaskChangesApplyError &a, const TaskChangesApplyError &b)
    {
        return a.m_kind == b.m_kind && a.m_message == b.m_message;
    }

private:
    explicit TaskChangesApplyError(Kind kind, QString message = {}) : m_kind(kind), m_message(std::move(message)) {}

    Kind m_kind;
    QString m_message;
};

} // namespace corvane
