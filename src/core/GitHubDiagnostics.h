#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The GitHub connection status and repository refresh requests get extra
// trace records with a redacted summary of the reply.
namespace corvane::GitHubDiagnostics {

// Whether the encoded path of the built URL (without query) is one of the two
// diagnostic paths. Case-sensitive; a base URL with a path never qualifies.
bool isDiagnosticPath(const QString &path);

// One-line summary of the reply for the finish record.
std::optional<QString> replySummary(const QString &path, qint64 statusCode, const QByteArray &body);

} // namespace corvane::GitHubDiagnostics
