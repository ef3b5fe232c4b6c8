#pragma once

#include <QString>

namespace corvane {

// The installation's private folder of the running program, laid out as an
// app bundle's Contents (Helpers/, Resources/): <prefix>/lib/corvane beside
// <prefix>/bin/corvane. The build tree has the same layout.
QString installationFolder();

} // namespace corvane
