/*
 * Holds what one poll of a task returns: its status, checks and needed action, with a pull request
 * and a preview when there are any. TaskLiveStateDTO is the root and the smaller records nest in
 * it by value, so one copy carries the whole state. Each record pairs its JSON keys with its
 * members in jsonFields() and compares by value, so one result can be set against another.
 */
#pragma once

#include "records/RecordCodec.h"
#include "records/TaskEnumerations.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The combined state of a task's checks. `unknown` is a value the service
// sends, not a fallback for values the client does not know.
enum class TaskLiveCheckState { unknown, pending, passed, failed };

// The unnamed parameter only selects the overload by its type. The size is written by hand: a
// fifth state needs its own row and a size of 5. Too many rows do not compile, but too large a
// size leaves a value-initialized entry at the end.
constexpr std::array<WireCase<TaskLiveCheckState>, 4> wireCases(TaskLiveCheckState)
{
    return {{
        {TaskLiveCheckState::unknown, "unknown"},
        {TaskLiveCheckState::pending, "pending"},
        {TaskLiveCheckState::passed, "passed"},
        {TaskLiveCheckState::failed, "failed"},
    }};
}

struct TaskLiveCheckSummaryDTO {
    TaskLiveCheckState state = TaskLiveCheckState::unknown;
    qint64 count = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("state", &TaskLiveCheckSummaryDTO::state),
            json::required("count", &TaskLiveCheckSummaryDTO::count),
        };
    }

    friend bool operator==(const TaskLiveCheckSummaryDTO &, const TaskLiveCheckSummaryDTO &) = default;
};

struct TaskLiveActionNeededDTO {
    bool required = false;
    // Nothing here ties this to `required`: a type may come with false, and true may come without
    // a type.
    std::optional<QString> type; // free text

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("required", &TaskLiveActionNeededDTO::required),
            json::optional("type", &TaskLiveActionNeededDTO::type),
        };
    }

    friend bool operator==(const TaskLiveActionNeededDTO &, const TaskLiveActionNeededDTO &) = default;
};

struct TaskLivePullRequestDTO {
    qint64 number = 0;
    QString url;
    // Optional here, while the detail's TaskDetailPullRequestDTO lists its state as required.
    std::optional<QString> state;
    std::optional<QString> headSha;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("number", &TaskLivePullRequestDTO::number),
            json::required("url", &TaskLivePullRequestDTO::url),
            json::optional("state", &TaskLivePullRequestDTO::state),
            json::optional("headSha", &TaskLivePullRequestDTO::headSha),
        };
    }

    friend bool operator==(const TaskLivePullRequestDTO &, const TaskLivePullRequestDTO &) = default;
};

// Unlike the detail's preview record, this one has no defaults.
struct TaskLivePreviewDTO {
    QString status;
    std::optional<QString> url;
    // Kept as text, like `updatedAt`; this record neither parses the times nor compares them by
    // order.
    std::optional<QString> expiresAt;
    QString updatedAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("status", &TaskLivePreviewDTO::status),
            json::optional("url", &TaskLivePreviewDTO::url),
            json::optional("expiresAt", &TaskLivePreviewDTO::expiresAt),
            json::required("updatedAt", &TaskLivePreviewDTO::updatedAt),
        };
    }

    friend bool operator==(const TaskLivePreviewDTO &, const TaskLivePreviewDTO &) = default;
};

// The light record polled while a task is selected. `version` and
// `updatedAt` are its change markers. Identified by `id`.
struct TaskLiveStateDTO {
    QString id;
    TaskStatus status = TaskStatus::todo;
    std::optional<QString> stage; // free text
    QString updatedAt;
    QString version; // opaque; compared for equality only
    TaskLiveCheckSummaryDTO checks;
    TaskLiveActionNeededDTO actionNeeded;
    std::optional<TaskLivePullRequestDTO> pullRequest;
    std::optional<TaskLivePreviewDTO> preview;

    // The compiler checks the member pointers but not the key text, so renaming a member must
    // leave its key as it is.
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskLiveStateDTO::id),
            json::required("status", &TaskLiveStateDTO::status),
            json::optional("stage", &TaskLiveStateDTO::stage),
            json::required("updatedAt", &TaskLiveStateDTO::updatedAt),
            json::required("version", &TaskLiveStateDTO::version),
            json::required("checks", &TaskLiveStateDTO::checks),
            json::required("actionNeeded", &TaskLiveStateDTO::actionNeeded),
            json::optional("pullRequest", &TaskLiveStateDTO::pullRequest),
            json::optional("preview", &TaskLiveStateDTO::preview),
        };
    }

    // Compares every member, markers included: two records that differ only in `version` are
    // unequal.
    friend bool operator==(const TaskLiveStateDTO &, const TaskLiveStateDTO &) = default;
};

} // namespace corvane
