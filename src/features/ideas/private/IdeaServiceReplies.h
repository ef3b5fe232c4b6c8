#pragma once

// The bodies and reply wrappers private to the idea service. Each wrapper
// key is required: a missing key or a null in it fails the whole reply.

#include "records/IdeaDTO.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>

namespace corvane {

struct CompletedIdeaWorkRequest {
    QString executorUserId;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("executorUserId", &CompletedIdeaWorkRequest::executorUserId)};
    }
};

struct IdeaListResponse {
    QList<IdeaDTO> ideas;

    static constexpr auto jsonFields() { return std::tuple{json::required("ideas", &IdeaListResponse::ideas)}; }
};

struct IdeaResponse {
    IdeaDTO idea;

    static constexpr auto jsonFields() { return std::tuple{json::required("idea", &IdeaResponse::idea)}; }
};

struct IdeaDeleteResponse {
    bool ok = false;

    static constexpr auto jsonFields() { return std::tuple{json::required("ok", &IdeaDeleteResponse::ok)}; }
};

struct CompletedIdeaWorkResponse {
    IdeaTaskSummaryDTO task;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("task", &CompletedIdeaWorkResponse::task)};
    }
};

} // namespace corvane
