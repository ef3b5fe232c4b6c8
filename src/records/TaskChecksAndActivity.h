#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// What a task waits for from the user. The task view model tells apart the
// kinds "finalization", "codex_connection_required" and "merge_blocked".
struct TaskNeedsUserDTO {
    QString type;
    QString message;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("type", &TaskNeedsUserDTO::type),
            json::required("message", &TaskNeedsUserDTO::message),
        };
    }

    friend bool operator==(const TaskNeedsUserDTO &, const TaskNeedsUserDTO &) = default;
};

enum class TaskDetailCheckStatus { pending, passed, failed, requiresMacValidation, notVerified, couldNotRun };

constexpr std::array<WireCase<TaskDetailCheckStatus>, 6> wireCases(TaskDetailCheckStatus)
{
    return {{
        {TaskDetailCheckStatus::pending, "pending"},
        {TaskDetailCheckStatus::passed, "passed"},
        {TaskDetailCheckStatus::failed, "failed"},
        {TaskDetailCheckStatus::requiresMacValidation, "requires_mac_validation"},
        {TaskDetailCheckStatus::notVerified, "not_verified"},
        {TaskDetailCheckStatus::couldNotRun, "could_not_run"},
    }};
}

// One verification check of a task. Two checks with the same name are two
// entries.
struct TaskDetailCheckDTO {
    QString name;
    TaskDetailCheckStatus status = TaskDetailCheckStatus::pending;
    std::optional<qint64> exitCode;
    std::optional<QString> output;
    std::optional<bool> requiresMacValidation; // independent of the status of that name

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("name", &TaskDetailCheckDTO::name),
            json::required("status", &TaskDetailCheckDTO::status),
            json::optional("exitCode", &TaskDetailCheckDTO::exitCode),
            json::optional("output", &TaskDetailCheckDTO::output),
            json::optional("requiresMacValidation", &TaskDetailCheckDTO::requiresMacValidation),
        };
    }

    friend bool operator==(const TaskDetailCheckDTO &, const TaskDetailCheckDTO &) = default;
};

// A party of an activity entry.
struct TaskActivityActorDTO {
    QString type; // free text
    std::optional<QString> userId;
    QString displayName;
    std::optional<QString> email;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("type", &TaskActivityActorDTO::type),
            json::optional("userId", &TaskActivityActorDTO::userId),
            json::required("displayName", &TaskActivityActorDTO::displayName),
            json::optional("email", &TaskActivityActorDTO::email),
        };
    }

    friend bool operator==(const TaskActivityActorDTO &, const TaskActivityActorDTO &) = default;
};

// The diagnostics of an activity entry: an explanation, a command, its
// output and its exit status.
struct TaskActivityDiagnosticsDTO {
    std::optional<QString> detail;
    std::optional<QString> command;
    std::optional<QString> rawOutput;
    std::optional<qint64> exitCode;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::optional("detail", &TaskActivityDiagnosticsDTO::detail),
            json::optional("command", &TaskActivityDiagnosticsDTO::command),
            json::optional("rawOutput", &TaskActivityDiagnosticsDTO::rawOutput),
            json::optional("exitCode", &TaskActivityDiagnosticsDTO::exitCode),
        };
    }

    friend bool operator==(const TaskActivityDiagnosticsDTO &, const TaskActivityDiagnosticsDTO &) = default;
};

// One entry of a task's activity feed. Identified by `id`.
struct TaskActivityDTO {
    QString id;
    QString type; // free text; the detail pane turns it into the entry's title
    QString message;
    QString createdAt;
    std::optional<TaskActivityActorDTO> actor;
    std::optional<TaskActivityActorDTO> subject;
    std::optional<qint64> pullRequestNumber;
    std::optional<TaskActivityDiagnosticsDTO> details;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &TaskActivityDTO::id),
            json::required("type", &TaskActivityDTO::type),
            json::required("message", &TaskActivityDTO::message),
            json::required("createdAt", &TaskActivityDTO::createdAt),
            json::optional("actor", &TaskActivityDTO::actor),
            json::optional("subject", &TaskActivityDTO::subject),
            json::optional("pullRequestNumber", &TaskActivityDTO::pullRequestNumber),
            json::optional("details", &TaskActivityDTO::details),
        };
    }

    friend bool operator==(const TaskActivityDTO &, const TaskActivityDTO &) = default;
};

} // namespace corvane
