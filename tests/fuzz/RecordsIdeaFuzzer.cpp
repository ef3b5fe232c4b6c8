/*
 * Round-trips the same bytes as one idea, then as a list; a shape that does not decode is passed
 * over.
 */
#include "RecordRoundTrip.h"

#include "records/IdeaDTO.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    const QByteArrayView input = fuzz::bytes(data, size);
    fuzz::checkRoundTrip<IdeaDTO>(input, "IdeaDTO");
    fuzz::checkRoundTrip<QList<IdeaDTO>>(input, "QList<IdeaDTO>");
    return 0;
}
