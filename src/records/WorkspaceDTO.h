#pragma once

#include "records/NameNormalization.h"
#include "records/RecordCodec.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

enum class WorkspaceType { workspace };

constexpr std::array<WireCase<WorkspaceType>, 1> wireCases(WorkspaceType)
{
    return {{{WorkspaceType::workspace, "workspace"}}};
}

// The signed-in user's role in a workspace. Shares its wire values with
// WorkspaceMemberRole but is never converted into it.
enum class WorkspaceRole { owner, member };

constexpr std::array<WireCase<WorkspaceRole>, 2> wireCases(WorkspaceRole)
{
    return {{
        {WorkspaceRole::owner, "owner"},
        {WorkspaceRole::member, "member"},
    }};
}

enum class WorkspaceSetupState { needsGitHub, needsRepository, ready };

constexpr std::array<WireCase<WorkspaceSetupState>, 3> wireCases(WorkspaceSetupState)
{
    return {{
        {WorkspaceSetupState::needsGitHub, "needs_github"},
        {WorkspaceSetupState::needsRepository, "needs_repository"},
        {WorkspaceSetupState::ready, "ready"},
    }};
}

// One workspace the signed-in user belongs to. Identified by `id`; the
// workspace context also stores lists of these in its offline snapshot.
struct WorkspaceDTO {
    QString id;
    WorkspaceType type = WorkspaceType::workspace;
    QString name;
    std::optional<WorkspaceRole> role;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &WorkspaceDTO::id),
            json::required("type", &WorkspaceDTO::type),
            json::required("name", &WorkspaceDTO::name),
            json::optional("role", &WorkspaceDTO::role),
        };
    }

    friend bool operator==(const WorkspaceDTO &, const WorkspaceDTO &) = default;
};

// How far the setup of one workspace has come.
struct WorkspaceSetupDTO {
    QString workspaceId;
    WorkspaceSetupState setupState = WorkspaceSetupState::needsGitHub;
    bool githubConnected = false;
    qint64 repositoryCount = 0;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("workspaceId", &WorkspaceSetupDTO::workspaceId),
            json::required("setupState", &WorkspaceSetupDTO::setupState),
            json::required("githubConnected", &WorkspaceSetupDTO::githubConnected),
            json::required("repositoryCount", &WorkspaceSetupDTO::repositoryCount),
        };
    }

    friend bool operator==(const WorkspaceSetupDTO &, const WorkspaceSetupDTO &) = default;
};

// The body of a rename.
struct WorkspaceNameUpdateRequest {
    QString name;

    // The request for the name the user typed, normalised; none when only
    // white space was typed, in which case nothing is sent.
    static std::optional<WorkspaceNameUpdateRequest> fromTypedName(const QString &typed)
    {
        QString name = normalizedName(typed);
        if (name.isEmpty())
            return std::nullopt;
        return WorkspaceNameUpdateRequest{.name = std::move(name)};
    }

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("name", &WorkspaceNameUpdateRequest::name)};
    }

    friend bool operator==(const WorkspaceNameUpdateRequest &, const WorkspaceNameUpdateRequest &) = default;
};

// The reply to a rename.
struct WorkspaceNameUpdateResponse {
    struct Workspace {
        QString id;
        QString name;

        static constexpr auto jsonFields()
        {
            return std::tuple{
                json::required("id", &Workspace::id),
                json::required("name", &Workspace::name),
            };
        }

        friend bool operator==(const Workspace &, const Workspace &) = default;
    };

    Workspace workspace;

    // The stored name, normalised as the request was; none when nothing
    // remains, which means the name was not saved.
    std::optional<QString> normalizedName() const
    {
        QString name = corvane::normalizedName(workspace.name);
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }

    static constexpr auto jsonFields()
    {
        return std::tuple{json::required("workspace", &WorkspaceNameUpdateResponse::workspace)};
    }

    friend bool operator==(const WorkspaceNameUpdateResponse &, const WorkspaceNameUpdateResponse &) = default;
};

} // namespace corvane
