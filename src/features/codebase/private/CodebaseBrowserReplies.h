/*
 * Describes the JSON shape of three repository-browsing replies: branches, tree entries and search
 * results. Each struct is plain data, and its jsonFields() tuple pairs a JSON key with the member
 * it belongs to, so a new member also needs an entry in that tuple.
 */
#pragma once

#include "features/codebase/CodebaseBrowserRecords.h"
#include "records/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>

// The browser's reply wrappers. Their identifying fields must decode but are
// never compared with the request.
namespace corvane::detail {

struct CodebaseBrowserBranchesResponse {
    QString repositoryId;
    QString defaultBranch;
    QList<CodebaseBrowserBranch> branches;

    // Static and constexpr, so the table can be read without an instance. The strings are the key
    // names in the JSON, independent of the C++ member names.
    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryId", &CodebaseBrowserBranchesResponse::repositoryId),
            json::required("defaultBranch", &CodebaseBrowserBranchesResponse::defaultBranch),
            json::required("branches", &CodebaseBrowserBranchesResponse::branches),
        };
    }
};

struct CodebaseBrowserTreeResponse {
    QString repositoryId;
    QString branch;
    // The one field listed as optional: std::optional keeps a missing path distinct from an empty
    // one.
    std::optional<QString> path;
    QList<CodebaseBrowserTreeEntry> entries;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryId", &CodebaseBrowserTreeResponse::repositoryId),
            json::required("branch", &CodebaseBrowserTreeResponse::branch),
            json::optional("path", &CodebaseBrowserTreeResponse::path),
            json::required("entries", &CodebaseBrowserTreeResponse::entries),
        };
    }
};

struct CodebaseBrowserSearchResponse {
    QString repositoryId;
    QString branch;
    QList<CodebaseBrowserSearchResult> results;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryId", &CodebaseBrowserSearchResponse::repositoryId),
            json::required("branch", &CodebaseBrowserSearchResponse::branch),
            json::required("results", &CodebaseBrowserSearchResponse::results),
        };
    }
};

} // namespace corvane::detail
