#pragma once

#include <QStringList>

namespace corvane {

// The settings put in front of every git command that may talk to GitHub
// with a token: no hooks, no file-system monitor, no credential program, no
// redirects, HTTPS as the only protocol, no submodule descent, no automatic
// housekeeping. Nine "-c" pairs, in this order.
inline const QStringList &gitHardeningArguments()
{
    static const QStringList arguments{
        QStringLiteral("-c"), QStringLiteral("core.hooksPath=/dev/null"),
        QStringLiteral("-c"), QStringLiteral("core.fsmonitor=false"),
        QStringLiteral("-c"), QStringLiteral("credential.helper="),
        QStringLiteral("-c"), QStringLiteral("http.followRedirects=false"),
        QStringLiteral("-c"), QStringLiteral("protocol.allow=never"),
        QStringLiteral("-c"), QStringLiteral("protocol.https.allow=always"),
        QStringLiteral("-c"), QStringLiteral("fetch.recurseSubmodules=false"),
        QStringLiteral("-c"), QStringLiteral("gc.auto=0"),
        QStringLiteral("-c"), QStringLiteral("maintenance.auto=false"),
    };
    return arguments;
}

} // namespace corvane
