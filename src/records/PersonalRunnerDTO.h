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

// The body of POST /api/v1/personal-runner: "register" with the computer's
// name, "revoke" without one.
struct PersonalRunnerMutation {
    QString action;
    std::optional<QString> displayName;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("action", &PersonalRunnerMutation::action),
            json::optional("displayName", &PersonalRunnerMutation::displayName),
        };
    }

    friend bool operator==(const PersonalRunnerMutation &, const PersonalRunnerMutation &) = default;
};

// The reply of a "register": the new runner and its secret for the service.
// The credential goes into the keychain and nowhere else: never shown or
// logged.
struct PersonalRunnerRegistrationResponse {
    PersonalRunnerDTO runner;
    QString credential;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("runner", &PersonalRunnerRegistrationResponse::runner),
            json::required("credential", &PersonalRunnerRegistrationResponse::credential),
        };
    }

    friend bool operator==(const PersonalRunnerRegistrationResponse &,
                           const PersonalRunnerRegistrationResponse &) = default;
};

// The reply of a "revoke": any reply that decodes counts as done.
struct PersonalRunnerRevocationResponse {
    bool revoked = false;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("revoked", &PersonalRunnerRevocationResponse::revoked)};
    }

    friend bool operator==(const PersonalRunnerRevocationResponse &,
                           const PersonalRunnerRevocationResponse &) = default;
};

// What the Personal Runner section of the settings shows; never sent.
enum class PersonalRunnerLocalState {
    loading,
    notSetUp,
    settingUp,
    connectingChatGPT,
    chatGPTNotConnected,
    starting,
    online,
    busy,
    pausing,
    resuming,
    offline,
    paused,
    disconnecting,
};

// The background service that keeps the runner alive, as read on this
// computer: paused by the user's flag alone, running or stopped by the
// service manager's answer, unknown when the question cannot be asked.
enum class PersonalRunnerLaunchState { running, stopped, paused, unknown };

// One reading of the local state; none where a keychain test failed.
struct PersonalRunnerLocalSnapshot {
    std::optional<bool> runnerRegistered;
    std::optional<bool> chatGPTConnected;
    PersonalRunnerLaunchState launchState = PersonalRunnerLaunchState::unknown;

    friend bool operator==(const PersonalRunnerLocalSnapshot &, const PersonalRunnerLocalSnapshot &) = default;
};

} // namespace corvane
