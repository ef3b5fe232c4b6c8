#pragma once

#include "platform/UrlOpener.h"

namespace corvane {

// Hands the address to the desktop (QDesktopServices: xdg-open and the
// registered scheme handlers). Needs the GUI application object, so it lives
// in the platform's GUI target.
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};

} // namespace corvane
