#pragma once

#include <QString>

namespace corvane::taskSource {

// The sentences of an unmet precondition met by both the previews and the
// model's local work while they look for the source of a task's change.
inline const QString reviewServiceMissing = QStringLiteral("Review service is not configured.");
inline const QString taskServiceMissing = QStringLiteral("Task service is not configured.");
inline const QString noCanonicalReview = QStringLiteral("This task does not have a canonical review yet.");
inline const QString branchIncomplete =
    QStringLiteral("This task branch is missing its branch name or completed commit.");

} // namespace corvane::taskSource
