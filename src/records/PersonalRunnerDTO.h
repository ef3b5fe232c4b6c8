#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <optional>

namespace corvane {

// The user's personal runner as the service reports it: the program on the
// user's own computer that can carry out agent tasks. A runner that is not
// enabled takes no tasks.
struct PersonalRunnerDTO {
    QString id;
    QString displayName;
    bool enabled = false;
    std::optional<QString> lastHeartbeatAt; // the service's timestamp text, not parsed
    bool online = false;
    bool busy = false;
    std::optional<QString> currentExecutionId;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &PersonalRunnerDTO::id),
            json::required("displayName", &PersonalRunnerDTO::displayName),
            json::required("enabled", &PersonalRunnerDTO::enabled),
            json::optional("lastHeartbeatAt", &PersonalRunnerDTO::lastHeartbeatAt),
            json::required("online", &PersonalRunnerDTO::online),
            json::required("busy", &PersonalRunnerDTO::busy),
            json::optional("currentExecutionId", &PersonalRunnerDTO::currentExecutionId),
        };
    }

    friend bool operator==(const PersonalRunnerDTO &, const PersonalRunnerDTO &) = default;
};

// The reply of GET /api/v1/personal-runner: a user without a runner gets
// no "runner" key or a null one.
struct PersonalRunnerResponse {
    std::optional<PersonalRunnerDTO> runner;

    static constexpr auto jsonFields() { return std::tuple{json::optional("runner", &PersonalRunnerResponse::runner)}; }

    friend bool operator==(const PersonalRunnerResponse &, const PersonalRunnerResponse &) = default;
};

} // namespace corvane
