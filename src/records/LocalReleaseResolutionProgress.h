#pragma once

#include "records/LocalExecutionProviderKind.h"

#include <QString>

#include <optional>

namespace corvane {

// Where a release resolution on this machine stands, as the sheet of its
// batch shows it. One per release: the attempt of one manifest (its
// execution id), replaced whole at every step.
struct LocalReleaseResolutionProgress {
    enum class Stage {
        starting,          // the connection check and the "start" report
        preparing,         // the release worktree at the base
        merging,           // one pull request merged (`pullRequestNumber`)
        resolvingConflict, // the agent on one pull request's conflict
        verifying,         // the checks of the combined result
        pushing,           // the push and the "completed" report
        completed,
        failed,            // `failure` says why
        cancelled,
    };

    QString releaseID;
    QString executionID;
    LocalExecutionProviderKind provider = LocalExecutionProviderKind::codex;
    Stage stage = Stage::starting;
    std::optional<qint64> pullRequestNumber;
    // The sentence of a failed attempt, shown on this machine only (the
    // service is told the fixed one); free of credentials.
    std::optional<QString> failure;

    bool isUnderway() const { return stage != Stage::completed && stage != Stage::failed && stage != Stage::cancelled; }

    LocalReleaseResolutionProgress at(Stage next, std::optional<qint64> number = std::nullopt) const
    {
        LocalReleaseResolutionProgress copy = *this;
        copy.stage = next;
        copy.pullRequestNumber = number;
        copy.failure.reset();
        return copy;
    }
    LocalReleaseResolutionProgress failedWith(QString sentence) const
    {
        LocalReleaseResolutionProgress copy = at(Stage::failed);
        copy.failure = std::move(sentence);
        return copy;
    }

    friend bool operator==(const LocalReleaseResolutionProgress &, const LocalReleaseResolutionProgress &) = default;
};

} // namespace corvane
