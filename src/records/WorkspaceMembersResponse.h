#pragma once

#include "records/RecordCodec.h"
#include "records/WorkspaceInvitationDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QList>
#include <QString>

namespace corvane {

// The reply listing a workspace's members and the invitations it has sent,
// each list in the service's order; both keys are required, either list may
// be empty.
struct WorkspaceMembersResponse {
    struct WorkspaceSummary {
        QString id;
        QString name;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("id", &WorkspaceSummary::id),
                json::required("name", &WorkspaceSummary::name),
            };
        }

        friend bool operator==(const WorkspaceSummary &, const WorkspaceSummary &) = default;
    };

    WorkspaceSummary workspace;
    QList<WorkspaceMemberDTO> members;
    QList<WorkspaceInvitationDTO> invitations;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("workspace", &WorkspaceMembersResponse::workspace),
            json::required("members", &WorkspaceMembersResponse::members),
            json::required("invitations", &WorkspaceMembersResponse::invitations),
        };
    }

    friend bool operator==(const WorkspaceMembersResponse &, const WorkspaceMembersResponse &) = default;
};

// The body of a removal, sent with a DELETE.
struct WorkspaceMemberRemovalRequest {
    QString userId;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("userId", &WorkspaceMemberRemovalRequest::userId)};
    }

    friend bool operator==(const WorkspaceMemberRemovalRequest &, const WorkspaceMemberRemovalRequest &) = default;
};

struct WorkspaceMemberRemovalResponse {
    bool success = false;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("success", &WorkspaceMemberRemovalResponse::success)};
    }

    friend bool operator==(const WorkspaceMemberRemovalResponse &, const WorkspaceMemberRemovalResponse &) = default;
};

} // namespace corvane
