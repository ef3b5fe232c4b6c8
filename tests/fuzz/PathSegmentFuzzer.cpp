// APIClient::pathSegment: any id either names no segment ("", ".", "..") and
// throws APIError, or becomes exactly one segment that decodes back to the id
// and holds nothing that could end the path or start a query or fragment.

#include "FuzzSupport.h"

#include "core/APIClient.h"
#include "core/APIError.h"

#include <QUrl>

namespace {

// The test covers ASCII ranges only, so a letter such as "é" fails it and must arrive escaped.
bool isUnreserved(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.'
        || c == u'_' || c == u'~';
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    const QString id = fuzz::text(data, size);
    // Decided before the call, so that either outcome can be held against it: a throw needs true,
    // a return needs false.
    const bool namesNoSegment = id.isEmpty() || id == u"." || id == u"..";

    QString segment;
    try {
        segment = APIClient::pathSegment(id);
    } catch (const APIError &error) {
        fuzz::check(namesNoSegment, "pathSegment refused an id that names a segment",
                    fuzz::printable(id) + QStringLiteral(": ") + error.errorDescription());
        return 0;
    } catch (...) {
        fuzz::failUnexpected("pathSegment");
    }
    fuzz::check(!namesNoSegment, "pathSegment accepted an id that names no segment", fuzz::printable(id));

    const QString detail = fuzz::printable(id) + QStringLiteral(" -> ") + segment;
    for (qsizetype i = 0; i < segment.size(); ++i) {
        const char16_t c = segment.at(i).unicode();
        if (c == u'%') {
            // Aborts before the two digits are read past the end: in "a%2" the "%" is at 1, and 3
            // < 3 fails.
            fuzz::check(i + 2 < segment.size(), "a segment ends inside an escape", detail);
            fuzz::check(isHexDigit(segment.at(i + 1).unicode()) && isHexDigit(segment.at(i + 2).unicode()),
                        "a segment holds a malformed escape", detail);
            // With the loop's own step this passes the whole escape: from the "%" at 0 in "%2Fa",
            // the next character looked at is the "a" at 3.
            i += 2;
            continue;
        }
        fuzz::check(c != u'/' && c != u'?' && c != u'#', "a segment holds '/', '?' or '#'", detail);
        fuzz::check(isUnreserved(c), "a segment holds a character outside the unreserved set unescaped", detail);
    }
    // Dots are unreserved, so the loop lets these two through.
    fuzz::check(segment != u"." && segment != u"..", "a segment is a dot segment", detail);
    // The loop has shown the segment to be ASCII, so toLatin1() loses nothing; "a%2Fb" must give
    // back "a/b".
    fuzz::check(QUrl::fromPercentEncoding(segment.toLatin1()) == id, "a segment does not decode back to its id",
                detail);
    return 0;
}
