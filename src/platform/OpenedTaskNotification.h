#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace corvane {

// The task that a notification the user opened points at.
struct OpenedTaskNotification {
    QString taskId;                     // never empty
    std::optional<QString> workspaceId; // may be empty text when the payload said so

    // Reads a delivered notification's payload. "taskId" and "workspaceId"
    // each come from the top level when the value there is text, else from
    // the dictionary under "corvane" when that one is text; a value of
    // another type counts as absent, and a text at the top level wins even
    // when it is empty. None when no task id is found or it is empty. The
    // nested dictionary is a QVariantMap, as JSON and D-Bus payloads arrive.
    static std::optional<OpenedTaskNotification> fromPayload(const QVariantMap &payload);

    // The user info of "corvane.remoteNotificationOpened": "taskId", and
    // "workspaceId" only when there is one.
    QVariantMap userInfo() const;

    friend bool operator==(const OpenedTaskNotification &, const OpenedTaskNotification &) = default;
};

} // namespace corvane
