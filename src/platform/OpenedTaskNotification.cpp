/*
 * Turns a notification's payload into a task reference, and that reference back into a flat map.
 * Both ids go through the same lookup, each on its own, so one may come from the top level and the
 * other from the nested dictionary.
 */
#include "platform/OpenedTaskNotification.h"

namespace corvane {

namespace {

std::optional<QString> textAt(const QVariantMap &dictionary, const QString &key)
{
    const auto it = dictionary.constFind(key);
    // toString() would turn a number such as 42 into "42", so the type is checked first.
    if (it == dictionary.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

std::optional<QString> textAt(const QVariantMap &payload, const std::optional<QVariantMap> &nested,
                              const QString &key)
{
    // Tests presence, not emptiness: a top-level taskId of "" hides a nested "t1", and
    // fromPayload() then returns none.
    if (std::optional<QString> topLevel = textAt(payload, key))
        return topLevel;
    return nested ? textAt(*nested, key) : std::nullopt;
}

const QString taskIdKey = QStringLiteral("taskId");
const QString workspaceIdKey = QStringLiteral("workspaceId");

} // namespace

std::optional<OpenedTaskNotification> OpenedTaskNotification::fromPayload(const QVariantMap &payload)
{
    std::optional<QVariantMap> nested;
    const auto corvane = payload.constFind(QStringLiteral("corvane"));
    if (corvane != payload.constEnd() && corvane->typeId() == QMetaType::QVariantMap)
        nested = corvane->toMap();

    std::optional<QString> taskId = textAt(payload, nested, taskIdKey);
    if (!taskId || taskId->isEmpty())
        return std::nullopt;
    return OpenedTaskNotification{.taskId = std::move(*taskId), .workspaceId = textAt(payload, nested, workspaceIdKey)};
}

QVariantMap OpenedTaskNotification::userInfo() const
{
    QVariantMap info{{taskIdKey, taskId}};
    if (workspaceId)
        info.insert(workspaceIdKey, *workspaceId);
    return info;
}

} // namespace corvane
