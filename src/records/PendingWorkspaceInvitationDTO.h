/*
 * Describes the JSON of listing the user's waiting invitations and of accepting one of them. Each
 * record pairs its wire keys with its members in jsonFields, and the codec works from that table,
 * so a member not named there does not travel. The flow runs from the list, through the chosen
 * invitation's id in the accept request, to a reply naming the joined workspace. Every key here is
 * required, so one missing part fails the whole reply instead of leaving a default behind.
 */
#pragma once

#include "records/RecordCodec.h"
#include "records/WorkspaceInvitationDTO.h"
#include "records/WorkspaceMemberDTO.h"

#include <QList>
#include <QString>

namespace corvane {

// One invitation waiting for the signed-in user, from any workspace.
// Identified by `id`, which accepting sends as `invitationId`.
struct PendingWorkspaceInvitationDTO {
    QString id;
    QString workspaceId;
    QString workspaceName;
    QString email;
    // The initial values of role and status serve records built in code; a reply has to supply
    // both.
    WorkspaceMemberRole role = WorkspaceMemberRole::member;
    WorkspaceInvitationStatus status = WorkspaceInvitationStatus::pending;
    // Timestamps stay as the service's text. Equality is therefore textual: the same instant
    // ending in "Z" and in "+00:00" compares unequal.
    QString expiresAt;
    QString createdAt;

    // The codec starts looking for each key just after the last one matched. Keeping this order
    // close to the service's saves comparisons; another order still decodes the same.
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &PendingWorkspaceInvitationDTO::id),
            json::required("workspaceId", &PendingWorkspaceInvitationDTO::workspaceId),
            json::required("workspaceName", &PendingWorkspaceInvitationDTO::workspaceName),
            json::required("email", &PendingWorkspaceInvitationDTO::email),
            json::required("role", &PendingWorkspaceInvitationDTO::role),
            json::required("status", &PendingWorkspaceInvitationDTO::status),
            json::required("expiresAt", &PendingWorkspaceInvitationDTO::expiresAt),
            json::required("createdAt", &PendingWorkspaceInvitationDTO::createdAt),
        };
    }

    friend bool operator==(const PendingWorkspaceInvitationDTO &, const PendingWorkspaceInvitationDTO &) = default;
};

// No invitations is an empty list under the key: {"invitations":[]} decodes to an empty QList,
// while {} is an error.
struct PendingWorkspaceInvitationsResponse {
    QList<PendingWorkspaceInvitationDTO> invitations;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("invitations", &PendingWorkspaceInvitationsResponse::invitations)};
    }

    friend bool operator==(const PendingWorkspaceInvitationsResponse &,
                           const PendingWorkspaceInvitationsResponse &) = default;
};

// The body of an acceptance: exactly the one key.
struct WorkspaceInvitationAcceptRequest {
    QString invitationId;

    // An id of "abc" is written as {"invitationId":"abc"}.
    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("invitationId", &WorkspaceInvitationAcceptRequest::invitationId)};
    }

    friend bool operator==(const WorkspaceInvitationAcceptRequest &, const WorkspaceInvitationAcceptRequest &) = default;
};

// The membership an acceptance created.
struct WorkspaceInvitationMembershipDTO {
    QString userId;
    WorkspaceMemberRole role = WorkspaceMemberRole::member;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("userId", &WorkspaceInvitationMembershipDTO::userId),
            json::required("role", &WorkspaceInvitationMembershipDTO::role),
        };
    }

    friend bool operator==(const WorkspaceInvitationMembershipDTO &, const WorkspaceInvitationMembershipDTO &) = default;
};

// The reply to an acceptance. All three parts must decode, although only
// the joined workspace's `id` is read.
struct WorkspaceInvitationAcceptanceResponse {
    // Only the id and name of the workspace are declared; further keys in the object are skipped
    // when decoding.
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
    WorkspaceInvitationMembershipDTO membership;
    // Uses the full invitation record, so a required key missing deep inside it also fails the
    // reply, even when the workspace's id is present.
    WorkspaceInvitationDTO invitation;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("workspace", &WorkspaceInvitationAcceptanceResponse::workspace),
            json::required("membership", &WorkspaceInvitationAcceptanceResponse::membership),
            json::required("invitation", &WorkspaceInvitationAcceptanceResponse::invitation),
        };
    }

    // Compares the three nested records member by member, so each of them needs its own
    // operator==.
    friend bool operator==(const WorkspaceInvitationAcceptanceResponse &,
                           const WorkspaceInvitationAcceptanceResponse &) = default;
};

} // namespace corvane
