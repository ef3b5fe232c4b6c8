/*
 * Describes the JSON records that answer a task action, as plain structs that the record codec can
 * map. Each struct lists its keys beside pointers to its members in jsonFields, and the response
 * nests the preview and hand-off records, which bring their own lists. Plain members are listed as
 * required and std::optional ones as optional, so a member's type and its entry must change
 * together.
 */
#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// A preview as a task action reports it. Every member is optional free text.
struct TaskActionPreviewDTO {
    std::optional<QString> provider;
    std::optional<QString> status;
    std::optional<QString> connectionState;
    std::optional<QString> url;
    // Kept as the text that arrived; nothing here parses it as a time.
    std::optional<QString> expiresAt;
    std::optional<QString> error;

    // Pairs each JSON key with the member it belongs to. A new member needs an entry here too,
    // since the list is written by hand.
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("provider", &TaskActionPreviewDTO::provider),
            json::optional("status", &TaskActionPreviewDTO::status),
            json::optional("connectionState", &TaskActionPreviewDTO::connectionState),
            json::optional("url", &TaskActionPreviewDTO::url),
            json::optional("expiresAt", &TaskActionPreviewDTO::expiresAt),
            json::optional("error", &TaskActionPreviewDTO::error),
        };
    }

    // The defaulted comparison takes in every member, new ones included. An absent text and an
    // empty one are not equal.
    friend bool operator==(const TaskActionPreviewDTO &, const TaskActionPreviewDTO &) = default;
};

// The pull request and branch a hand-off produced.
struct TaskHandoffDTO {
    QString state;
    QString pullRequestUrl;
    qint64 pullRequestNumber = 0;
    QString branch;
    std::optional<QString> headRepository;
    std::optional<QString> headSha;
    std::optional<QString> handedOffAt;
    std::optional<QString> lastPushedAt;
    // Optional, so that a missing count stays distinct from a count of 0.
    std::optional<qint64> commitCount;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("state", &TaskHandoffDTO::state),
            json::required("pullRequestUrl", &TaskHandoffDTO::pullRequestUrl),
            json::required("pullRequestNumber", &TaskHandoffDTO::pullRequestNumber),
            json::required("branch", &TaskHandoffDTO::branch),
            json::optional("headRepository", &TaskHandoffDTO::headRepository),
            json::optional("headSha", &TaskHandoffDTO::headSha),
            json::optional("handedOffAt", &TaskHandoffDTO::handedOffAt),
            json::optional("lastPushedAt", &TaskHandoffDTO::lastPushedAt),
            json::optional("commitCount", &TaskHandoffDTO::commitCount),
        };
    }

    friend bool operator==(const TaskHandoffDTO &, const TaskHandoffDTO &) = default;
};

// The service's answer to a task action (retry, hand-off, merge, feedback,
// details update and the rest). The task service fails an answer whose `ok`
// is false, so a returned record always says true.
struct TaskActionResponse {
    // Starts as false, so a record that was only default-constructed does not read as a success.
    bool ok = false;
    std::optional<QString> taskId;
    std::optional<QString> action;
    std::optional<QString> state;
    std::optional<QString> message;
    // Has three states: absent, false and true. Testing the optional itself only tells whether a
    // value is there, so a held false would pass; read the value.
    std::optional<bool> deleted;
    std::optional<bool> canArchive;
    std::optional<QString> revertedTaskId; // the task a revert created
    std::optional<QString> originalTaskId;
    std::optional<TaskActionPreviewDTO> preview;
    // May be absent as a whole, but its own list marks the state, the address, the number and the
    // branch as required. Its state is separate from the response's own.
    std::optional<TaskHandoffDTO> handoff;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("ok", &TaskActionResponse::ok),
            json::optional("taskId", &TaskActionResponse::taskId),
            json::optional("action", &TaskActionResponse::action),
            json::optional("state", &TaskActionResponse::state),
            json::optional("message", &TaskActionResponse::message),
            json::optional("deleted", &TaskActionResponse::deleted),
            json::optional("canArchive", &TaskActionResponse::canArchive),
            json::optional("revertedTaskId", &TaskActionResponse::revertedTaskId),
            json::optional("originalTaskId", &TaskActionResponse::originalTaskId),
            json::optional("preview", &TaskActionResponse::preview),
            json::optional("handoff", &TaskActionResponse::handoff),
        };
    }

    friend bool operator==(const TaskActionResponse &, const TaskActionResponse &) = default;
};

} // namespace corvane
