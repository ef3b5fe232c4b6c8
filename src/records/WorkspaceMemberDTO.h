#pragma once

#include "records/RecordCodec.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

enum class WorkspaceMemberRole { owner, member };

constexpr std::array<WireCase<WorkspaceMemberRole>, 2> wireCases(WorkspaceMemberRole)
{
    return {{
        {WorkspaceMemberRole::owner, "owner"},
        {WorkspaceMemberRole::member, "member"},
    }};
}

// One member of a workspace. Identified by `userId`.
struct WorkspaceMemberDTO {
    QString userId;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    WorkspaceMemberRole role = WorkspaceMemberRole::member;
    QString status; // free text the service defines ("active")

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("userId", &WorkspaceMemberDTO::userId),
            json::optional("email", &WorkspaceMemberDTO::email),
            json::optional("displayName", &WorkspaceMemberDTO::displayName),
            json::optional("avatarUrl", &WorkspaceMemberDTO::avatarUrl),
            json::required("role", &WorkspaceMemberDTO::role),
            json::required("status", &WorkspaceMemberDTO::status),
        };
    }

    friend bool operator==(const WorkspaceMemberDTO &, const WorkspaceMemberDTO &) = default;
};

} // namespace corvane
