#pragma once

#include "records/LocalReleaseResolutionManifest.h"

#include <QString>
#include <QStringList>

namespace corvane {

// The prompt that asks the agent to resolve the one merge conflict of a
// release and nothing else: the pull request whose merge stopped, its
// conflicted paths as git listed them (only those isSafeRelativePath
// accepts), and every pull request of the release as context. Titles and
// paths appear unchanged; nothing is shortened. Cannot fail.
QString makeReleaseConflictPrompt(const LocalReleaseResolutionManifest &manifest,
                                  const LocalReleaseResolutionPullRequest &conflicting,
                                  const QStringList &conflictedPaths);

} // namespace corvane
