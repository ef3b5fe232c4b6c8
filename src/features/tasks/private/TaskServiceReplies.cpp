/*
 * Reads an optional Boolean "ok" from a reply of any JSON shape.
 */
#include "TaskServiceReplies.h"

#include <QJsonObject>
#include <QJsonValue>

namespace corvane {

TaskApplyChangesResponse JSONCodec<TaskApplyChangesResponse>::decode(QByteArrayView data)
{
    const QJsonValue value = JSONCodec<QJsonValue>::decode(data);
    TaskApplyChangesResponse response;
    // Other shapes leave ok unset, which differs from false.
    if (value.isObject()) {
        const QJsonValue ok = value.toObject().value(u"ok");
        if (ok.isBool())
            response.ok = ok.toBool();
    }
    return response;
}

} // namespace corvane
