#pragma once

#include "platform/ProcessRunner.h"

#include <QString>
#include <QStringList>

namespace corvane {

// Where a coding agent's program may be on Linux besides the fixed places
// each agent names first: every absolute folder of PATH, /usr/local/bin,
// /usr/bin, ~/.local/bin and the bin folder of npm's global prefix (its
// npm_config_prefix variable, else the "prefix" line of ~/.npmrc). Each
// candidate is `program` in one of those folders, in that order, each once;
// relative PATH entries are skipped, since they would name a program by the
// app's working folder. Reads only what it is given; starts nothing.
struct AgentProgramLocations final {
    AgentProgramLocations() = delete;

    static QStringList candidates(const QString &program, const ProcessEnvironment &environment,
                                  const QString &homePath);
    // The same for the app's own environment and home folder.
    static QStringList candidates(const QString &program);
    // The bin folder of npm's global prefix, or empty when none is set.
    static QString npmGlobalBinFolder(const ProcessEnvironment &environment, const QString &homePath);
};

} // namespace corvane
