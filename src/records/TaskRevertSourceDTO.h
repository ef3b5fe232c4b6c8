/*
 * Names the task and pull request that a reverting task undoes, as two small records nested in
 * one. Each half has its own key table and equality, and the outer record's table and comparison
 * build on them.
 */
#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// On a task that reverts another task's merged change: that task and its
// pull request.
struct TaskRevertSourceDTO {
    struct OriginalTask {
        QString id;
        QString title;
        // May be absent, so `id` and `title` are the members to rely on for naming the task.
        std::optional<QString> identifier;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("id", &OriginalTask::id),
                json::required("title", &OriginalTask::title),
                json::optional("identifier", &OriginalTask::identifier),
            };
        }

        friend bool operator==(const OriginalTask &, const OriginalTask &) = default;
    };

    struct OriginalPullRequest {
        qint64 number = 0;
        // The number can come without an address, so a link needs its own check.
        std::optional<QString> url;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("number", &OriginalPullRequest::number),
                json::optional("url", &OriginalPullRequest::url),
            };
        }

        friend bool operator==(const OriginalPullRequest &, const OriginalPullRequest &) = default;
    };

    // The halves are independent: either can be present without the other, and a record with
    // neither is still a valid value.
    std::optional<OriginalTask> task;
    std::optional<OriginalPullRequest> pullRequest;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("task", &TaskRevertSourceDTO::task),
            json::optional("pullRequest", &TaskRevertSourceDTO::pullRequest),
        };
    }

    friend bool operator==(const TaskRevertSourceDTO &, const TaskRevertSourceDTO &) = default;
};

} // namespace corvane
