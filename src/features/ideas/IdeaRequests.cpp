#include "features/ideas/IdeaRequests.h"

namespace corvane {

IdeaUpdateRequest JSONCodec<IdeaUpdateRequest>::decode(QByteArrayView data)
{
    return json::decode<IdeaUpdateRequest>(data);
}

QByteArray JSONCodec<IdeaUpdateRequest>::encode(const IdeaUpdateRequest &value)
{
    QByteArray body = json::encode(value);
    if (value.goalId)
        return body;
    // The codec leaves an absent optional out; this body names it as null,
    // in its declared place, last. The object the codec wrote ends in '}'.
    body.chop(1);
    body += ",\"goalId\":null}";
    return body;
}

} // namespace corvane
