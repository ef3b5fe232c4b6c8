#pragma once

#include "records/RecordCodec.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The records of the repository browser, decoded from the service's browser
// endpoint and never encoded. Every key equals its field name; a missing or
// null required field, or a value of the wrong type, fails the whole reply.

struct CodebaseBrowserBranch {
    QString name;

    static constexpr auto jsonFields() { return std::tuple{json::required("name", &CodebaseBrowserBranch::name)}; }

    friend bool operator==(const CodebaseBrowserBranch &, const CodebaseBrowserBranch &) = default;
};

// One entry of a folder level. Identified by `path`, which is what `tree`
// (folders) and `file` (files) take.
struct CodebaseBrowserTreeEntry {
    static inline const QString directoryType = QStringLiteral("directory");

    QString name;
    QString path;
    QString type; // "directory" for a folder; any other value is a file
    std::optional<qint64> size;

    // Exactly "directory": another case or a short form is a file.
    bool isDirectory() const;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("name", &CodebaseBrowserTreeEntry::name),
            json::required("path", &CodebaseBrowserTreeEntry::path),
            json::required("type", &CodebaseBrowserTreeEntry::type),
            json::optional("size", &CodebaseBrowserTreeEntry::size),
        };
    }

    friend bool operator==(const CodebaseBrowserTreeEntry &, const CodebaseBrowserTreeEntry &) = default;
};

// One file as the service classified it. Only kind "text" shows `content` as
// source; every other kind shows `message` instead.
struct CodebaseBrowserFile {
    static inline const QString textKind = QStringLiteral("text");
    static inline const QString binaryKind = QStringLiteral("binary");

    QString repositoryId;
    QString branch;
    QString path;
    QString kind;
    std::optional<QString> language; // chooses the syntax colouring
    std::optional<qint64> size;
    std::optional<QString> content;
    std::optional<QString> message;

    bool isText() const { return kind == textKind; }
    bool isBinary() const { return kind == binaryKind; }

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("repositoryId", &CodebaseBrowserFile::repositoryId),
            json::required("branch", &CodebaseBrowserFile::branch),
            json::required("path", &CodebaseBrowserFile::path),
            json::required("kind", &CodebaseBrowserFile::kind),
            json::optional("language", &CodebaseBrowserFile::language),
            json::optional("size", &CodebaseBrowserFile::size),
            json::optional("content", &CodebaseBrowserFile::content),
            json::optional("message", &CodebaseBrowserFile::message),
        };
    }

    friend bool operator==(const CodebaseBrowserFile &, const CodebaseBrowserFile &) = default;
};

// A file whose name matched a search; no line and no preview. Identified by
// `path`.
struct CodebaseBrowserSearchResult {
    QString path;
    QString name;

    static constexpr auto jsonFields()
    {
        return std::tuple{
            json::required("path", &CodebaseBrowserSearchResult::path),
            json::required("name", &CodebaseBrowserSearchResult::name),
        };
    }

    friend bool operator==(const CodebaseBrowserSearchResult &, const CodebaseBrowserSearchResult &) = default;
};

// What `branches` returns: the reply's default branch name (possibly empty)
// and its list (possibly empty), unchanged.
struct CodebaseBrowserBranchList {
    QString defaultBranch;
    QList<CodebaseBrowserBranch> branches;

    friend bool operator==(const CodebaseBrowserBranchList &, const CodebaseBrowserBranchList &) = default;
};

} // namespace corvane
