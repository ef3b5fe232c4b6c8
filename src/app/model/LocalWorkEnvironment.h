#pragma once

#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

namespace corvane {

class FileChooser;

// What the application model's work on this machine takes from the program:
// the folder panel, and the tools and process runner of every local runner
// it makes (tests hand in fake tools). The chooser must outlive the model.
struct LocalWorkEnvironment {
    // Asks for a checkout folder; none: every question counts as cancelled.
    FileChooser *fileChooser = nullptr;
    ToolPaths tools;
    ProcessRunner runner = ProcessRunner();
};

} // namespace corvane
