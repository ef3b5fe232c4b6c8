#pragma once

#include "records/PersonalRunnerDTO.h"

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

class APIClient;

// The service's record of the user's personal runner, read where a screen
// offers it as the place a task runs. Whether to ask at all is the caller's
// (PersonalRunnerFeatureFlags), as is staying silent when the read fails.
//
// Holds the client by reference: the application model owns the client and
// this service and outlives it.
class PersonalRunnerLookup final {
public:
    explicit PersonalRunnerLookup(APIClient &client);
    PersonalRunnerLookup(const PersonalRunnerLookup &) = delete;
    PersonalRunnerLookup &operator=(const PersonalRunnerLookup &) = delete;

    // The runner a task can be sent to: the one the service reports, when it
    // is enabled (online or not); none when the user has no runner or has
    // turned it off. Throws the client's APIError when the request fails or
    // its reply does not decode.
    QCoro::Task<std::optional<PersonalRunnerDTO>> loadPersonalRunner();

    static constexpr const char *path = "/api/v1/personal-runner";

private:
    APIClient &m_client;
};

} // namespace corvane
