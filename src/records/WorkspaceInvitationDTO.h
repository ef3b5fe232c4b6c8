#pragma once

#include "records/RecordCodec.h"
#include "records/WorkspaceMemberDTO.h"

#include <QString>

#include <array>

namespace corvane {

enum class WorkspaceInvitationStatus { pending, accepted, expired, revoked };

constexpr std::array<WireCase<WorkspaceInvitationStatus>, 4> wireCases(WorkspaceInvitationStatus)
{
    return {{
        {WorkspaceInvitationStatus::pending, "pending"},
        {WorkspaceInvitationStatus::accepted, "accepted"},
        {WorkspaceInvitationStatus::expired, "expired"},
        {WorkspaceInvitationStatus::revoked, "revoked"},
    }};
}

// One invitation a workspace has sent. Identified by `id`, which names it
// in the paths of resending and cancelling. Timestamps stay ISO 8601 text.
struct WorkspaceInvitationDTO {
    QString id;
    QString email;
    WorkspaceMemberRole role = WorkspaceMemberRole::member;
    WorkspaceInvitationStatus status = WorkspaceInvitationStatus::pending;
    QString expiresAt;
    QString createdAt;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &WorkspaceInvitationDTO::id),
            json::required("email", &WorkspaceInvitationDTO::email),
            json::required("role", &WorkspaceInvitationDTO::role),
            json::required("status", &WorkspaceInvitationDTO::status),
            json::required("expiresAt", &WorkspaceInvitationDTO::expiresAt),
            json::required("createdAt", &WorkspaceInvitationDTO::createdAt),
        };
    }

    friend bool operator==(const WorkspaceInvitationDTO &, const WorkspaceInvitationDTO &) = default;
};

// The body of an invitation. The role is free text on the wire; the client
// always asks for "member".
struct WorkspaceInvitationRequest {
    QString email;
    QString role = QStringLiteral("member");

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("email", &WorkspaceInvitationRequest::email),
            json::required("role", &WorkspaceInvitationRequest::role),
        };
    }

    friend bool operator==(const WorkspaceInvitationRequest &, const WorkspaceInvitationRequest &) = default;
};

// The reply to inviting, resending and cancelling.
struct WorkspaceInvitationResponse {
    WorkspaceInvitationDTO invitation;

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("invitation", &WorkspaceInvitationResponse::invitation)};
    }

    friend bool operator==(const WorkspaceInvitationResponse &, const WorkspaceInvitationResponse &) = default;
};

} // namespace corvane
