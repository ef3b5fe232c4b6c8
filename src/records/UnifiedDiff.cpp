#include "records/UnifiedDiff.h"

#include <QByteArray>
#include <QTextBoundaryFinder>

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::unifiedDiff {

namespace {

// The count of a "-12,7" piece: 1 when the header gives none (git's
// "@@ -1 +1 @@"), 0 when it does not read.
qint64 hunkCount(QStringView piece)
{
    const QStringView rest = piece.sliced(1);
    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0)
        return 1;
    bool ok = false;
    const qint64 count = rest.sliced(comma + 1).split(u',', Qt::SkipEmptyParts).value(0).toLongLong(&ok);
    return ok && count > 0 ? count : 0;
}

// Reads a line that may hold carriage returns as if they were not there.
ReadLine readLine(LineReader &reader, QStringView line, bool carriageReturn)
{
    if (!carriageReturn)
        return reader.read(line);
    QString stripped = line.toString();
    stripped.remove(u'\r');
    return reader.read(stripped);
}

void count(LineCounts &counts, LineKind kind)
{
    if (kind == LineKind::addition)
        ++counts.additions;
    else if (kind == LineKind::deletion)
        ++counts.deletions;
}

// Undoes git's C-style quoting of a path ("a/na\303\257ve.txt"): octal
// escapes are bytes of UTF-8. None when the quoted text is cut off.
std::optional<QString> unquoted(QStringView quoted)
{
    if (quoted.size() < 2 || quoted.front() != u'"' || quoted.back() != u'"')
        return std::nullopt;
    const QStringView inner = quoted.sliced(1, quoted.size() - 2);
    QByteArray bytes;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        const QChar c = inner.at(i);
        if (c != u'\\') {
            bytes.append(QStringView(&c, 1).toUtf8());
            continue;
        }
        if (++i >= inner.size())
            return std::nullopt;
        switch (inner.at(i).unicode()) {
        case u'a': bytes.append('\a'); break;
        case u'b': bytes.append('\b'); break;
        case u't': bytes.append('\t'); break;
        case u'n': bytes.append('\n'); break;
        case u'v': bytes.append('\v'); break;
        case u'f': bytes.append('\f'); break;
        case u'r': bytes.append('\r'); break;
        case u'"': bytes.append('"'); break;
        case u'\\': bytes.append('\\'); break;
        default: {
            int value = 0;
            int digits = 0;
            while (digits < 3 && i < inner.size() && inner.at(i) >= u'0' && inner.at(i) <= u'7') {
                value = value * 8 + (inner.at(i).unicode() - u'0');
                ++digits;
                ++i;
            }
            if (digits == 0 || value > 0xff)
                return std::nullopt;
            --i;
            bytes.append(char(value));
        }
        }
    }
    return QString::fromUtf8(bytes);
}

// A path as git writes it in a header: quoted when it holds special
// characters, and with a tab after a name that has a space in it.
std::optional<QString> headerName(QStringView text)
{
    if (text.endsWith(u'\r'))
        text.chop(1);
    if (text.startsWith(u'"'))
        return unquoted(text);
    if (text.endsWith(u'\t'))
        text.chop(1);
    if (text.isEmpty())
        return std::nullopt;
    return text.toString();
}

// The name without its "a/" or "b/" side; none for /dev/null or another side.
std::optional<QString> sidePath(const std::optional<QString> &name, QStringView side)
{
    if (!name || !name->startsWith(side))
        return std::nullopt;
    return name->sliced(side.size());
}

// The end of a quoted name that starts at `from`: the index after its closing
// quote, or -1.
qsizetype quotedEnd(QStringView text, qsizetype from)
{
    for (qsizetype i = from + 1; i < text.size(); ++i) {
        if (text.at(i) == u'\\')
            ++i;
        else if (text.at(i) == u'"')
            return i + 1;
    }
    return -1;
}

// "diff --git a/P b/P" names P when both sides are the same path, the one
// place a mode change or a binary change without a rename names it; with two
// different paths the line cannot be split safely and names none.
void addDiffLinePaths(QStringView rest, QStringList &paths)
{
    if (rest.endsWith(u'\r'))
        rest.chop(1);
    std::optional<QString> first;
    std::optional<QString> second;
    if (rest.startsWith(u'"')) {
        const qsizetype end = quotedEnd(rest, 0);
        if (end < 0 || end >= rest.size() || rest.at(end) != u' ')
            return;
        first = sidePath(unquoted(rest.first(end)), u"a/");
        second = sidePath(headerName(rest.sliced(end + 1)), u"b/");
    } else {
        // "a/" P " b/" P: both halves are as long as each other.
        if ((rest.size() - 5) % 2 != 0 || rest.size() < 7)
            return;
        const qsizetype half = (rest.size() - 1) / 2;
        if (rest.at(half) != u' ')
            return;
        first = sidePath(rest.first(half).toString(), u"a/");
        second = sidePath(rest.sliced(half + 1).toString(), u"b/");
    }
    if (first && second && *first == *second && !first->isEmpty())
        paths.append(*first);
}

// "Binary files a/x and b/y differ", either side possibly /dev/null.
void addBinaryLinePaths(QStringView line, QStringList &paths)
{
    static constexpr QStringView prefix = u"Binary files ";
    static constexpr QStringView suffix = u" differ";
    if (line.endsWith(u'\r'))
        line.chop(1);
    if (!line.startsWith(prefix) || !line.endsWith(suffix))
        return;
    const QStringView sides = line.sliced(prefix.size(), line.size() - prefix.size() - suffix.size());
    const auto isSide = [](QStringView text, QStringView side) {
        return text == u"/dev/null" || text.startsWith(side) || (text.startsWith(u'"') && text.sliced(1).startsWith(side));
    };
    for (qsizetype at = sides.indexOf(u" and "); at >= 0; at = sides.indexOf(u" and ", at + 1)) {
        const QStringView left = sides.first(at);
        const QStringView right = sides.sliced(at + 5);
        if (!isSide(left, u"a/") || !isSide(right, u"b/"))
            continue;
        for (const std::optional<QString> &path :
             {sidePath(headerName(left), u"a/"), sidePath(headerName(right), u"b/")}) {
            if (path && !path->isEmpty())
                paths.append(*path);
        }
        return;
    }
}

// The paths one line of a section's head names.
void addHeadPaths(QStringView line, QStringList &paths)
{
    const auto afterPrefix = [&line](QStringView prefix) -> std::optional<QStringView> {
        if (!line.startsWith(prefix))
            return std::nullopt;
        return line.sliced(prefix.size());
    };
    if (const auto rest = afterPrefix(u"+++ ")) {
        if (std::optional<QString> path = sidePath(headerName(*rest), u"b/"))
            paths.append(*path);
    } else if (const auto rest = afterPrefix(u"--- ")) {
        if (std::optional<QString> path = sidePath(headerName(*rest), u"a/"))
            paths.append(*path);
    } else if (line.startsWith(u"rename ") || line.startsWith(u"copy ")) {
        for (QStringView prefix : {u"rename from ", u"rename to ", u"copy from ", u"copy to "}) {
            if (const auto rest = afterPrefix(prefix)) {
                if (std::optional<QString> path = headerName(*rest))
                    paths.append(*path);
                break;
            }
        }
    } else if (const auto rest = afterPrefix(u"diff --git ")) {
        addDiffLinePaths(*rest, paths);
    } else {
        addBinaryLinePaths(line, paths);
    }
}

} // namespace

std::optional<qint64> hunkStart(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    const QStringView number = piece.sliced(1).split(u',', Qt::SkipEmptyParts).value(0);
    if (number.isEmpty())
        return std::nullopt;
    // Digits only after an optional sign; toLongLong alone would take spaces.
    const qsizetype digitsFrom = (number.front() == u'+' || number.front() == u'-') ? 1 : 0;
    if (digitsFrom == number.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < number.size(); ++i) {
        if (number.at(i) < u'0' || number.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const qint64 value = number.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

LineScanner::LineScanner(QStringView text) : m_data(text.utf16()), m_size(text.size())
{
    if (m_size > 0)
        loadBlock();
}

void LineScanner::loadBlock()
{
    const qsizetype remaining = m_size - m_blockStart;
    m_feeds = 0;
    m_returns = 0;
#if defined(__SSE2__)
    if (remaining >= blockSize) {
        const auto *units = reinterpret_cast<const __m128i *>(m_data + m_blockStart);
        const __m128i a = _mm_loadu_si128(units);
        const __m128i b = _mm_loadu_si128(units + 1);
        const __m128i c = _mm_loadu_si128(units + 2);
        const __m128i d = _mm_loadu_si128(units + 3);
        // Packing two comparisons of eight units gives one byte, and so one
        // bit of the mask, per unit.
        const auto maskOf = [&](char16_t wanted) {
            const __m128i value = _mm_set1_epi16(short(wanted));
            const quint32 low = quint32(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, value), _mm_cmpeq_epi16(b, value))));
            const quint32 high = quint32(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(c, value), _mm_cmpeq_epi16(d, value))));
            return low | (high << 16);
        };
        m_feeds = maskOf(u'\n');
        m_returns = maskOf(u'\r');
        return;
    }
#endif
    for (qsizetype i = 0; i < std::min(remaining, blockSize); ++i) {
        const char16_t unit = m_data[m_blockStart + i];
        m_feeds |= quint32(unit == u'\n') << i;
        m_returns |= quint32(unit == u'\r') << i;
    }
}

// The first user-perceived character is the ASCII marker alone, so a "+"
// that carries a combining mark is no marker.
bool LineReader::markerStandsAlone(QStringView line)
{
    // Only the first few units can decide where the first cluster ends.
    const QString head = line.first(qMin<qsizetype>(line.size(), 16)).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    return finder.toNextBoundary() == 1;
}

void LineReader::readHunkHeader(QStringView line)
{
    std::optional<QStringView> oldPiece;
    std::optional<QStringView> newPiece;
    for (const QStringView part : line.split(u' ', Qt::SkipEmptyParts)) {
        if (!oldPiece && part.front() == u'-')
            oldPiece = part;
        else if (!newPiece && part.front() == u'+')
            newPiece = part;
    }
    m_oldCounter = oldPiece ? hunkStart(*oldPiece) : std::nullopt;
    m_newCounter = newPiece ? hunkStart(*newPiece) : std::nullopt;
    m_oldRemaining = oldPiece ? hunkCount(*oldPiece) : 0;
    m_newRemaining = newPiece ? hunkCount(*newPiece) : 0;
}

LineCounts countLines(QStringView patch)
{
    LineReader reader;
    LineCounts counts;
    forEachLine(patch, [&](qsizetype start, qsizetype length, bool carriageReturn) {
        count(counts, readLine(reader, patch.sliced(start, length), carriageReturn).kind);
        return true;
    });
    return counts;
}

QList<FileSection> fileSections(QStringView patch, SectionTexts texts)
{
    QList<FileSection> sections;
    LineReader reader;
    bool inSection = false;
    bool inHead = false; // before the section's first hunk
    // A section is copied as soon as it ends, while the scan has just read
    // it and it is still in the processor's cache.
    const auto close = [&](qsizetype end) {
        FileSection &section = sections.last();
        section.length = end - section.start;
        if (texts == SectionTexts::copied)
            section.text = patch.sliced(section.start, section.length).toString();
    };
    forEachLine(patch, [&](qsizetype start, qsizetype length, bool carriageReturn) {
        const QStringView line = patch.sliced(start, length);
        if (!line.isEmpty() && line.front() == u'd' && line.startsWith(u"diff --git ")) {
            if (inSection)
                close(start - 1);
            sections.append(FileSection{.start = start});
            reader = LineReader{};
            inSection = true;
            inHead = true;
        }
        if (!inSection)
            return true;
        FileSection &section = sections.last();
        // A removed "-- a/x" line reads "--- a/x" inside a hunk, so paths
        // come only from the section's head.
        if (inHead && line.startsWith(u"@@"))
            inHead = false;
        if (inHead)
            addHeadPaths(line, section.paths);
        count(section.counts, readLine(reader, line, carriageReturn).kind);
        return true;
    });
    if (inSection)
        close(patch.size());
    return sections;
}

} // namespace corvane::unifiedDiff
