/*
 * Decodes the input as one task detail and holds it to the round trip.
 */
#include "RecordRoundTrip.h"

#include "records/TaskDetailDTO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    fuzz::checkRoundTrip<TaskDetailDTO>(fuzz::bytes(data, size), "TaskDetailDTO");
    return 0;
}
