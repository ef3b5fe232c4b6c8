#pragma once

#include "features/projects/GoalRequests.h"
#include "core/RefusedChangeError.h"
#include "records/GoalDTO.h"
#include "records/GoalDetailDTO.h"
#include "records/GoalInlineEditField.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

class APIClient;

// What a 2xx reply that refuses a Project change ("ok": false) says.
struct GoalServiceRefusal {
    static constexpr QStringView refusedSentence = u"The service did not carry out this Project change. Try again.";
};

using GoalServiceError = RefusedChangeError<GoalServiceRefusal>;

// The client of the service's project endpoints (projects are goals on the
// wire). Each operation is exactly one request through the REST client with
// its fixed caller label ("GoalsViewModel.…"), and hands back the record
// inside the reply's wrapper; a missing or null wrapper key fails decoding.
// No state, no retry, no cache, no log.
//
// A project id enters the path as one encoded segment (APIClient::
// pathSegment): an empty id, "." or ".." fails with APIError::invalidURL
// before anything is sent. The repository filter is one query value
// (APIClient::queryValue), so it can never add a parameter. Both are encoded
// once, here; the client keeps the escapes as they are. Errors of the client
// reach the caller unchanged; a delete answered with "ok": false fails with
// GoalServiceError.
//
// Holds the client by reference: AppModel owns the client and this service
// and outlives both. Lives on the thread of its client.
class GoalService final {
public:
    explicit GoalService(APIClient &apiClient);
    GoalService(const GoalService &) = delete;
    GoalService &operator=(const GoalService &) = delete;

    // "/api/v1/goals", or "/api/v1/goals?repositoryId=<encoded id>" for a
    // non-empty id (not trimmed).
    static QString listPath(const std::optional<QString> &repositoryId);
    // "/api/v1/goals/<encoded id>".
    static QString goalPath(const QString &goalId);

    QCoro::Task<QList<GoalDTO>> listGoals(std::optional<QString> repositoryId);
    QCoro::Task<GoalDetailDTO> fetchGoal(QString goalId);
    QCoro::Task<GoalDTO> createGoal(GoalCreateRequest request);
    // Part of the service's interface; no screen uses it.
    QCoro::Task<GoalDTO> updateGoal(QString goalId, GoalUpdateRequest request);
    QCoro::Task<GoalDTO> updateGoalInline(QString goalId, GoalInlineEditField field, std::optional<QString> value);
    QCoro::Task<void> deleteGoal(QString goalId);
    // Creates the idea in the ideas resource under this service's caller
    // label; the idea the service returns must decode but is not kept.
    QCoro::Task<void> addIdea(GoalIdeaCreateRequest request);

private:
    APIClient &m_apiClient;
};

} // namespace corvane
