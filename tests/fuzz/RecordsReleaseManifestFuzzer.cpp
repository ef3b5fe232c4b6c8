// The release manifest the service hands over for a release combined on
// this machine, alone and inside the release batch that carries it.

#include "RecordRoundTrip.h"

#include "records/LocalReleaseResolutionManifest.h"
#include "records/ReleaseBatchRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    const QByteArrayView input = fuzz::bytes(data, size);
    fuzz::checkRoundTrip<LocalReleaseResolutionManifest>(input, "LocalReleaseResolutionManifest");
    fuzz::checkRoundTrip<ReleaseBatchDTO>(input, "ReleaseBatchDTO");
    return 0;
}
