#pragma once

#include "records/RecordCodec.h"

#include <QString>

namespace corvane {

// The short reference to a connected repository that task, project, idea
// and review records embed. Identified by `id`.
struct RepositorySummaryDTO {
    QString id;
    QString name;
    QString fullName; // "owner/name"

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &RepositorySummaryDTO::id),
            json::required("name", &RepositorySummaryDTO::name),
            json::required("fullName", &RepositorySummaryDTO::fullName),
        };
    }

    friend bool operator==(const RepositorySummaryDTO &, const RepositorySummaryDTO &) = default;
};

} // namespace corvane
