#pragma once

// The reply wrappers the project service unwraps. Each key is required: a
// missing key or a null in it fails the whole reply.

#include "records/GoalDTO.h"
#include "records/GoalDetailDTO.h"
#include "records/IdeaDTO.h"
#include "records/RecordCodec.h"

#include <QList>

namespace corvane {

struct GoalListResponse {
    QList<GoalDTO> goals;

    static constexpr auto jsonFields() { return std::tuple{json::required("goals", &GoalListResponse::goals)}; }
};

struct GoalDetailResponse {
    GoalDetailDTO goal;

    static constexpr auto jsonFields() { return std::tuple{json::required("goal", &GoalDetailResponse::goal)}; }
};

struct GoalMutationResponse {
    GoalDTO goal;

    static constexpr auto jsonFields() { return std::tuple{json::required("goal", &GoalMutationResponse::goal)}; }
};

struct GoalDeleteResponse {
    bool ok = false;

    static constexpr auto jsonFields() { return std::tuple{json::required("ok", &GoalDeleteResponse::ok)}; }
};

struct IdeaMutationResponse {
    IdeaDTO idea;

    static constexpr auto jsonFields() { return std::tuple{json::required("idea", &IdeaMutationResponse::idea)}; }
};

} // namespace corvane
