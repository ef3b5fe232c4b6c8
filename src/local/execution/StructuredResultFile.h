#pragma once

#include "records/WireEnum.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace corvane {

// The structured result an agent writes at the top of its task worktree
// before it exits. The engine reads it once after the agent has ended,
// judges it with the operations below and deletes it. None of them throws;
// every read or parse problem becomes a state, a category or a false answer.
// They block on file reads and may run on any thread.

inline constexpr QStringView structuredResultFileName = u".corvane-result.json";

// A result file or an evidence file larger than this is not read at all.
inline constexpr qint64 structuredResultReadLimit = 4 * 1024 * 1024;

// The result file's path in the worktree folder.
QString structuredResultFilePath(const QString &worktreeFolder);

enum class StructuredResultFileState {
    present,       // read, and held a JSON array or object
    missing,       // nothing readable there (see readStructuredResultFile)
    malformedJSON, // read, but not a JSON array or object
};

constexpr std::array<WireCase<StructuredResultFileState>, 3> wireCases(StructuredResultFileState)
{
    return {{
        {StructuredResultFileState::present, "present"},
        {StructuredResultFileState::missing, "missing"},
        {StructuredResultFileState::malformedJSON, "malformed_json"},
    }};
}

struct StructuredResultFileContents {
    // present: the JSON written again compactly; malformedJSON: the file's
    // text (empty when it is not UTF-8); missing: empty.
    QString resultText;
    StructuredResultFileState state = StructuredResultFileState::missing;

    friend bool operator==(const StructuredResultFileContents &, const StructuredResultFileContents &) = default;
};

// Reads the result file at `path`. Only a regular file is read, opened
// without following a symbolic link at its name, and only up to
// structuredResultReadLimit: a link (a checked-out one pointing at a key
// file, say), a folder, a pipe, a larger file or a read error all read as
// missing, so their content never travels to the service.
StructuredResultFileContents readStructuredResultFile(const QString &path);

// The failure category of a finished run's result (one of the
// StructuredResultFailure texts), or none when it is a valid success.
std::optional<QString> structuredResultFailureCategory(bool processFailed, StructuredResultFileState state,
                                                       const QString &resultText);

// Whether the result text is a successful result that keeps the contract:
// outcome "resolved" or "already_satisfied" with its evidence, no pending
// blocking action, and no failed validation.
bool isValidStructuredResult(const QString &resultText);

// Whether an "already_satisfied" result's evidence holds: its path, taken
// relative to the worktree with every symbolic link resolved, names a
// regular file strictly inside the worktree whose UTF-8 text contains the
// excerpt. A path that leaves the worktree by ".." or by a link answers
// false.
bool verifyAlreadySatisfiedEvidence(const QString &resultText, const QString &worktreeFolder);

} // namespace corvane
