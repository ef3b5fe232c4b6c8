// The web preview's records on disk, which another process or an old version
// may have left in any state: the ownership lock, the session file and the
// process identity.
//
// Input: the first byte picks the record, the rest is the file.
//
// Oracle: each reader either refuses or gives a record whose own encoding
// reads back as the same record.

#include "FuzzSupport.h"

#include "local/webpreview/LocalWebPreviewRecords.h"
#include "local/webpreview/LocalWebPreviewService.h"

#include <cstdint>

namespace {

template <typename Record>
void checkRoundTrip(QByteArrayView file, const char *name)
{
    std::optional<Record> first;
    try {
        first = Record::fromJSON(file);
    } catch (...) {
        corvane::fuzz::failUnexpected(name);
    }
    if (!first)
        return;
    const QByteArray encoded = first->toJSON();
    const std::optional<Record> second = Record::fromJSON(encoded);
    corvane::fuzz::check(second.has_value(), "a record's own encoding is refused", QString::fromUtf8(encoded));
    corvane::fuzz::check(*second == *first, "a record's own encoding reads back as another",
                         QString::fromUtf8(encoded));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    if (size < 1)
        return 0;
    const QByteArrayView file = fuzz::bytes(data + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        checkRoundTrip<LocalWebPreviewService::PersistedOwnership>(file, "the ownership lock");
        break;
    case 1:
        checkRoundTrip<LocalWebPreviewService::PersistedSession>(file, "the session file");
        break;
    case 2:
        checkRoundTrip<LocalPreviewProcessIdentity>(file, "the process identity");
        break;
    case 3:
        checkRoundTrip<PreviewDependencyState>(file, "the dependency state");
        break;
    }
    return 0;
}
