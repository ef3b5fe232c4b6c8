#pragma once

#include <QString>

namespace corvane {

// The installation's private folder of the running program, laid out as an
// app bundle's Contents (Helpers/, Resources/): <prefix>/lib/corvane beside
// <prefix>/bin/corvane. The build tree has the same layout.
QString installationFolder();

// <installationFolder()>/Helpers/<name>: a helper program of the app (the
// Personal Runner's launcher, the web preview's relay).
QString helperProgram(const QString &name);

} // namespace corvane
