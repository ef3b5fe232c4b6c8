#pragma once

#include <QString>

namespace corvane {

// Turns a repository id, repository name or task id into one safe folder
// name: letters and digits of any script, "-" and "_" kept, everything else
// "-"; "-" and "_" trimmed at both ends; at most 80 characters; "preview"
// when nothing is left.
QString sanitizedPreviewPathComponent(const QString &text);

} // namespace corvane
