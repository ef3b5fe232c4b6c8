/*
 * Gives each integration kind its fixed English title and one-line summary for display. Both
 * functions are plain lookups without shared state, and the literals are built at compile time, so
 * a call allocates no text. The switches have no default, which lets a compiler warn when a new
 * kind lacks a case.
 */
#include "records/IntegrationKind.h"

namespace corvane {

QString title(IntegrationKind kind)
{
    switch (kind) {
    case IntegrationKind::github:
        return QStringLiteral("GitHub");
    case IntegrationKind::supabase:
        return QStringLiteral("Supabase");
    case IntegrationKind::netlify:
        return QStringLiteral("Netlify");
    case IntegrationKind::googleCloud:
        return QStringLiteral("Google Cloud");
    case IntegrationKind::googleAnalytics:
        return QStringLiteral("Google Analytics");
    case IntegrationKind::appStoreConnect:
        return QStringLiteral("App Store Connect");
    // The title follows the wire name "codex", not the enumerator.
    case IntegrationKind::chatGPT:
        return QStringLiteral("Codex");
    case IntegrationKind::gitlab:
        return QStringLiteral("GitLab");
    }
    // Reached only by a value outside the enumerators, such as a bad cast; the result is then a
    // null string.
    return {};
}

QString summary(IntegrationKind kind)
{
    switch (kind) {
    case IntegrationKind::github:
        return QStringLiteral("Repositories, branches, pull requests, and changes.");
    case IntegrationKind::supabase:
        return QStringLiteral("Use database, auth, and logs while investigating issues.");
    case IntegrationKind::netlify:
        return QStringLiteral("Use deploy previews and deployment information.");
    case IntegrationKind::googleCloud:
        return QStringLiteral("Inspect connected cloud resources and logs when needed.");
    case IntegrationKind::googleAnalytics:
        return QStringLiteral("Product analytics data");
    case IntegrationKind::appStoreConnect:
        return QStringLiteral("App Store Connect reports");
    case IntegrationKind::chatGPT:
        return QStringLiteral("Powers Corvane\u2019s coding work with Codex.");
    case IntegrationKind::gitlab:
        return QStringLiteral("Repositories and merge requests");
    }
    return {};
}

} // namespace corvane
