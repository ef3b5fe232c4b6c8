#pragma once

#include "local/previews/NativePreviewControllers.h"
#include "local/previews/NativePreviewService.h"
#include "platform/testing/RecordingForkBuildConfirmation.h"
#include "platform/testing/RecordingUrlOpener.h"

namespace corvane::testing {

// What the real controllers are built on here: this machine's tools (no
// Xcode), a fork question and an opener that only record.
struct NativeControllerParts {
    NativePreviewService service;
    RecordingForkBuildConfirmation forks;
    RecordingUrlOpener opener;
};

// The machine's one native preview, in the state the test sets.
class FakePreviewController final : private NativeControllerParts, public NativePreviewController {
public:
    FakePreviewController() : NativeControllerParts(), NativePreviewController(service, forks, opener) {}

    void set(NativePreviewState state) { publish(std::move(state)); }
    void set(NativePreviewPhase phase, const QString &taskID)
    {
        publish(NativePreviewState{.phase = phase, .taskID = taskID});
    }
};

// The machine's validation, in the state the test sets.
class FakeValidationController final : private NativeControllerParts, public NativeValidationController {
public:
    FakeValidationController() : NativeControllerParts(), NativeValidationController(service, forks) {}

    void set(NativeValidationState state) { publish(std::move(state)); }
};

} // namespace corvane::testing
