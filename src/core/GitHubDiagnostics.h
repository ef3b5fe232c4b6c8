#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The GitHub connection status and repository refresh requests get extra
// trace records with a redacted summary of the reply.
namespace corvane::GitHubDiagnostics {

// Whether the encoded path of the built URL (without query) is one of the two
// diagnostic paths. Case-sensitive; a base URL with a path never qualifies.
bool isDiagnosticPath(const QString &path);

// One-line summary of the reply for the finish record: chosen members of the
// reply, or "non-json-response" when the body is not a JSON object.
QString replySummary(const QString &path, qint64 statusCode, const QByteArray &body);

// Compact JSON text with sorted keys, cut to 1200 characters, in which every
// member named like a credential (ending in token, secret, password,
// credential or api key) is written as "<name>=[REDACTED]" whatever its value,
// and "Bearer <credential>" inside texts as "Bearer [REDACTED]". It walks the
// parsed values, so no part of a secret survives, whatever characters it holds;
// an unpaired surrogate in a name or a text is written as U+FFFD.
QString redactSecrets(const QJsonObject &members);

} // namespace corvane::GitHubDiagnostics
