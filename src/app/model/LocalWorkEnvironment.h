#pragma once

#include "local/previews/NativePreviewService.h"
#include "platform/ProcessRunner.h"
#include "platform/ToolPaths.h"

namespace corvane {

class FileChooser;
class ForkBuildConfirmation;

// What the application model's work on this machine takes from the program:
// the folder panel, the fork question, and the tools and process runner of
// every local runner it makes (tests hand in fake tools). The chooser and
// the confirmation must outlive the model.
struct LocalWorkEnvironment {
    // Asks for a checkout folder; none: every question counts as cancelled.
    FileChooser *fileChooser = nullptr;
    // Asked before a fork's head is built here; none: every fork is refused.
    ForkBuildConfirmation *forkBuildConfirmation = nullptr;
    // The Apple tools of native previews and validation (Mac paths).
    NativePreviewTools previewTools;
    ToolPaths tools;
    ProcessRunner runner = ProcessRunner();
};

} // namespace corvane
