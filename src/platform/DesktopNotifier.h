#pragma once

#include <QString>
#include <QVariantMap>

namespace corvane {

struct DesktopNotification {
    QString title;
    QString body; // plain text, never read as markup
    // What an opened notification carries: "taskId" and "workspaceId", at
    // the top level or under "corvane" (OpenedTaskNotification::fromPayload).
    // Kept in this process; it never reaches the desktop.
    QVariantMap payload;

    friend bool operator==(const DesktopNotification &, const DesktopNotification &) = default;
};

// Shows notifications on the desktop. When the user activates one (clicks
// it or any of its actions), its payload is posted on the program's
// AppNotificationCenter as an opened notification. Called on the main
// thread.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // Returns at once; a notification the desktop cannot show is dropped.
    virtual void show(const DesktopNotification &notification) = 0;
};

} // namespace corvane
