#include "GitHubDiagnostics.h"

namespace corvane::GitHubDiagnostics {

bool isDiagnosticPath(const QString &path)
{
    return path == u"/api/github/status" || path == u"/api/v1/repositories/refresh";
}

std::optional<QString> replySummary(const QString &, qint64, const QByteArray &)
{
    return std::nullopt;
}

} // namespace corvane::GitHubDiagnostics
