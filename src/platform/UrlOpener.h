#pragma once

class QUrl;

namespace corvane {

// Opens an address outside the program: the browser for web addresses, the
// registered handler for other schemes.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // False when nothing could be asked to open it.
    virtual bool open(const QUrl &url) = 0;
};

} // namespace corvane
