#pragma once

#include "platform/MainWindowPresenter.h"

namespace corvane::testing {

// Counts the requests instead of moving windows; a test says whether there
// is a main window.
class RecordingMainWindowPresenter final : public MainWindowPresenter {
public:
    bool bringMainWindowForward() override
    {
        ++bringForwardCount;
        return hasWindow;
    }

    bool hasMainWindow() const override { return hasWindow; }

    int bringForwardCount = 0;
    bool hasWindow = true;
};

} // namespace corvane::testing
