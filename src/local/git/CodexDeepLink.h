#pragma once

#include "records/RepositorySummaryDTO.h"
#include "records/TaskDetailRepositoryRecords.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace corvane {

// Builds the Codex desktop app's "codex://" links: a task's existing thread,
// and a new thread that continues a task in a prepared checkout. Pure
// functions, no state; they never fail and give no link when none can be
// formed (the caller says so to the user).
namespace CodexDeepLink {

// "codex://threads/<id>" with the id trimmed of white space and line breaks;
// none when the id is absent or blank.
std::optional<QUrl> threadURL(const std::optional<QString> &codexThreadId);

// The prompt that tells a new Codex thread which task to continue and how.
// The pull-request form when a pull request is given, otherwise the
// task-branch form. Absent inputs leave their sentence empty; the spaces
// between the sentences stay.
QString continueTaskPrompt(const QString &title, const std::optional<QString> &originalRequest,
                           const std::optional<QString> &latestFeedback,
                           const std::optional<RepositorySummaryDTO> &repository,
                           const std::optional<TaskDetailPullRequestDTO> &pullRequest,
                           const std::optional<QString> &folderPath, const std::optional<QString> &branch);

// "codex://new?prompt=...&path=..." with the prompt above and the folder
// path (left out when absent or empty). None without a pull request unless
// the task has a branch-only repository entry and a non-blank branch.
//
// The query values are fully percent-encoded, "+", "&", "=", "#" and "%"
// included, so a receiver that decodes form-style ("+" as a space) reads them
// as written.
std::optional<QUrl> newThreadURL(const QString &title, const std::optional<QString> &originalRequest,
                                 const std::optional<QString> &latestFeedback,
                                 const std::optional<RepositorySummaryDTO> &repository,
                                 const std::optional<TaskDetailPullRequestDTO> &pullRequest,
                                 const std::optional<QString> &folderPath, const std::optional<QString> &branch,
                                 bool hasBranchOnlyRepository);

} // namespace CodexDeepLink

} // namespace corvane
