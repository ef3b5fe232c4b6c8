/*
 * Holds each input to a single round trip, as one task's live state.
 */
#include "RecordRoundTrip.h"

#include "records/TaskLiveStateDTO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    fuzz::checkRoundTrip<TaskLiveStateDTO>(fuzz::bytes(data, size), "TaskLiveStateDTO");
    return 0;
}
