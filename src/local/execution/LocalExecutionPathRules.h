#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// Pure rules for the repository paths a local run touches; any thread.

// Whether `path` may be used relative to the repository root: not empty,
// not absolute, and no ".." piece. ".", "...", "~", back slashes and doubled
// slashes are all fine: git takes them as names inside the repository.
bool isSafeRelativePath(const QString &path);

// Whether every path is safe; no paths at all are safe.
bool areSafeRelativePaths(const QStringList &paths);

// Whether a path names what typically holds credentials (environment files,
// package-manager and network credentials, key files and stores, cloud and
// SSH folders), which a run keeps out of what it stages. Case is ignored.
// A path with no name at all counts as sensitive.
bool isSensitivePath(const QString &path);

} // namespace corvane
