/*
 * Round-trips the input as a single review, then as a list, whose hashes are compared item by
 * item.
 */
#include "RecordRoundTrip.h"

#include "records/ReviewDTO.h"

#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    const QByteArrayView input = fuzz::bytes(data, size);
    fuzz::checkRoundTrip<ReviewDTO>(input, "ReviewDTO");
    fuzz::checkRoundTrip<QList<ReviewDTO>>(input, "QList<ReviewDTO>");
    return 0;
}
