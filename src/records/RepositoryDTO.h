#pragma once

#include "records/RecordCodec.h"
#include "records/RepositorySummaryDTO.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

enum class RepositoryProvider { github };

constexpr std::array<WireCase<RepositoryProvider>, 1> wireCases(RepositoryProvider)
{
    return {{{RepositoryProvider::github, "github"}}};
}

enum class RepositoryVisibility { public_, private_ };

constexpr std::array<WireCase<RepositoryVisibility>, 2> wireCases(RepositoryVisibility)
{
    return {{
        {RepositoryVisibility::public_, "public"},
        {RepositoryVisibility::private_, "private"},
    }};
}

// Whether the workspace's connection to the repository's host grants access.
struct RepositoryAccessDTO {
    RepositoryProvider provider = RepositoryProvider::github;
    bool connected = false;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("provider", &RepositoryAccessDTO::provider),
            json::required("connected", &RepositoryAccessDTO::connected),
        };
    }

    friend bool operator==(const RepositoryAccessDTO &, const RepositoryAccessDTO &) = default;
};

// A repository connected to the selected workspace. Identified by `id`, the
// same value as the `id` of the RepositorySummaryDTO that other records
// embed. The repository context's offline snapshot stores it in this form.
struct RepositoryDTO {
    QString id;
    RepositoryProvider provider = RepositoryProvider::github;
    QString owner;
    QString name;
    QString fullName; // "owner/name"
    std::optional<QString> defaultBranch;
    std::optional<RepositoryVisibility> visibility;
    bool connected = false;
    std::optional<RepositoryAccessDTO> access;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("id", &RepositoryDTO::id),
            json::required("provider", &RepositoryDTO::provider),
            json::required("owner", &RepositoryDTO::owner),
            json::required("name", &RepositoryDTO::name),
            json::required("fullName", &RepositoryDTO::fullName),
            json::optional("defaultBranch", &RepositoryDTO::defaultBranch),
            json::optional("visibility", &RepositoryDTO::visibility),
            json::required("connected", &RepositoryDTO::connected),
            json::optional("access", &RepositoryDTO::access),
        };
    }

    friend bool operator==(const RepositoryDTO &, const RepositoryDTO &) = default;
};

// The short reference to the repository that other records embed.
inline RepositorySummaryDTO summaryOf(const RepositoryDTO &repository)
{
    return RepositorySummaryDTO{.id = repository.id, .name = repository.name, .fullName = repository.fullName};
}

} // namespace corvane
