#pragma once

#include "platform/UrlOpener.h"

#include <QList>
#include <QUrl>

#include <functional>

namespace corvane::testing {

// Records the addresses instead of opening them; a test may answer false or
// act on an opened address (say, play the browser's part).
class RecordingUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override
    {
        urls.append(url);
        if (onOpen)
            onOpen(url);
        return result;
    }

    QList<QUrl> urls;
    bool result = true;
    std::function<void(const QUrl &)> onOpen;
};

} // namespace corvane::testing
