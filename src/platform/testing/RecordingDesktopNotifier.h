#pragma once

#include "platform/AppNotificationCenter.h"
#include "platform/DesktopNotifier.h"

#include <QList>

namespace corvane::testing {

// Keeps the notifications instead of showing them; a test plays the user
// activating one. Holds the center by reference: the test keeps it alive
// longer.
class RecordingDesktopNotifier final : public DesktopNotifier {
public:
    explicit RecordingDesktopNotifier(AppNotificationCenter &center) : m_center(center) {}

    void show(const DesktopNotification &notification) override { shown.append(notification); }

    // The user activates the shown notification at `index`: its payload goes
    // to the center as an opened notification. Returns whether that named a
    // task.
    bool activate(qsizetype index) { return m_center.postOpenedNotification(shown.at(index).payload); }

    QList<DesktopNotification> shown;

private:
    AppNotificationCenter &m_center;
};

} // namespace corvane::testing
