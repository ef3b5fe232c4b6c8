#pragma once

#include <QString>

namespace corvane {

// The absolute paths of the system tools that the app starts. Each runner
// takes this table in its constructor, so tests can hand in fake tools;
// nothing reads a tool's path from the environment.
struct ToolPaths {
    QString git = QStringLiteral("/usr/bin/git");
    QString shell = QStringLiteral("/bin/sh");
};

} // namespace corvane
