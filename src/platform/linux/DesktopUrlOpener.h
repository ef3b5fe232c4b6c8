#pragma once

#include "platform/UrlOpener.h"

#include <QString>

#include <chrono>

namespace corvane {

// Hands the address to the desktop's opener (xdg-open, which finds the
// browser or the scheme's registered handler) and reports what it answered:
// QDesktopServices counts an opener that ran as success even when it then
// found nothing to open the address with (xdg-open's exit 3). The address
// is one argument, never seen by a shell.
//
// The answer is waited for without running the event loop, at most
// `verdictWait`: an opener still running by then has handed the address to
// a program that keeps it (xdg-open runs some browsers in the foreground),
// which counts as opened, and the opener is left to end on its own.
class DesktopUrlOpener final : public UrlOpener {
public:
    static constexpr std::chrono::milliseconds defaultVerdictWait{3000};
    static inline const QString defaultOpenerPath = QStringLiteral("/usr/bin/xdg-open");

    explicit DesktopUrlOpener(QString openerPath = defaultOpenerPath,
                              std::chrono::milliseconds verdictWait = defaultVerdictWait);

    // False for an address without a scheme, an opener that cannot start,
    // or one that ends with a failure.
    bool open(const QUrl &url) override;

private:
    QString m_openerPath;
    std::chrono::milliseconds m_verdictWait;
};

} // namespace corvane
