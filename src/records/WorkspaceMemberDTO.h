#pragma once

#include "records/RecordCodec.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace corvane {

// A member's role in a workspace. Shares its wire values with WorkspaceRole
// but is never converted into it.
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

    // The list as it is offered to choose people from: in input order, each
    // user id trimmed and kept once (the first member with it wins; letter
    // case counts), members with a blank id dropped, display names trimmed
    // and absent when blank. E-mail, avatar, role and status stay as given.
    static QList<WorkspaceMemberDTO> deduplicated(const QList<WorkspaceMemberDTO> &members);
};

} // namespace corvane
