#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// How a unified diff reads, line by line: the one reading that the diff
// viewer's rows and counts and the branch review's cut and totals share, so
// that a file's counts beside its diff and the review's totals never
// disagree. It sits with the records because the branch review is built
// here from a task's combined patch.
namespace corvane::unifiedDiff {

enum class LineKind { meta, context, addition, deletion };

// One line as read: its kind, where its code starts after the marker, and
// its numbers on each side.
struct ReadLine {
    LineKind kind = LineKind::meta;
    qsizetype codeStart = 0; // 1 after a marker; 0 for meta and blank context lines
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;
};

// Whether `text` begins with the ASCII `prefix`. A loop the compiler
// unrolls, where a call into the string library per line and prefix would
// cost more than the reading.
template <std::size_t N>
Q_ALWAYS_INLINE bool beginsWith(QStringView text, const char (&prefix)[N])
{
    constexpr qsizetype length = qsizetype(N) - 1;
    if (text.size() < length)
        return false;
    const char16_t *data = text.utf16();
    for (qsizetype i = 0; i < length; ++i) {
        if (data[i] != char16_t(prefix[i]))
            return false;
    }
    return true;
}

// Reads the lines of one patch in order. Inside a hunk the lines are counted
// down by the header's line counts and classified by their marker alone, so a
// removed "-- x" line stays a deletion. The marker is the line's first byte,
// as git and patch tools read it: text that joins to it on screen (a
// combining mark, a joiner, a variation selector) is the line's own first
// character, not a change of its kind. An empty line is a blank context
// line whose space a tool stripped (one line of each side, as patch tools
// read it); "diff ", "index ", "---" and "+++" are headers only outside a
// hunk, and a "diff " line ends any hunk. Everything else is meta.
class LineReader final {
public:
    // `line` holds no line feed and no carriage return. Inline: it runs for
    // every line of every diff.
    Q_ALWAYS_INLINE ReadLine read(QStringView line);
    // The same reading without the numbers, for a caller that wants only
    // the kind, or that takes the numbers from the counters itself: a
    // deletion's old number is `oldCounter()` as it stood before the line, an
    // addition's new number `newCounter()`, a context line's both.
    Q_ALWAYS_INLINE LineKind readKind(QStringView line, qsizetype &codeStart);

    const std::optional<qint64> &oldCounter() const { return m_oldCounter; }
    const std::optional<qint64> &newCounter() const { return m_newCounter; }

private:
    void readHunkHeader(QStringView line);
    static void advance(std::optional<qint64> &counter);

    std::optional<qint64> m_oldCounter;
    std::optional<qint64> m_newCounter;
    qint64 m_oldRemaining = 0;
    qint64 m_newRemaining = 0;
};

// The start number of a hunk header's "-12,7" or "+14,9" piece (sign first);
// none when it does not read as a 64-bit integer.
std::optional<qint64> hunkStart(QStringView piece);

// The lines of a text one after another, split at line feeds and keeping
// empty pieces, so n line feeds give n + 1 lines; with each line it says
// whether the line holds a carriage return, which a reading must then
// ignore. Diffs are read line by line, so this is the loop every reading
// spends its time in: it finds the line feeds and carriage returns of 64
// units at a time in one pass over the text and then hands the lines out of
// that block without looking at their units again.
class LineScanner final {
public:
    explicit LineScanner(QStringView text) : m_data(text.utf16()), m_size(text.size())
    {
        if (m_size > 0)
            loadBlock();
    }

    // The next line; false after the last.
    Q_ALWAYS_INLINE bool next(qsizetype &start, qsizetype &length, bool &carriageReturn);

private:
    static constexpr qsizetype blockSize = 64;
    Q_ALWAYS_INLINE void loadBlock();

    const char16_t *m_data;
    qsizetype m_size;
    qsizetype m_lineStart = 0;
    qsizetype m_blockStart = 0;
    // One bit per unit of the block, those of lines handed out cleared.
    quint64 m_feeds = 0;
    quint64 m_returns = 0;
    bool m_returnInLine = false;
    bool m_done = false;
};

// The next line's number; a number past the largest one has no next, so the
// lines after it go without numbers rather than wrap round.
inline void LineReader::advance(std::optional<qint64> &counter)
{
    if (!counter)
        return;
    if (*counter == std::numeric_limits<qint64>::max())
        counter.reset();
    else
        ++*counter;
}

Q_ALWAYS_INLINE LineKind LineReader::readKind(QStringView line, qsizetype &codeStart)
{
    codeStart = 0;
    const bool hunkIsOpen = m_oldRemaining > 0 || m_newRemaining > 0;
    if (line.isEmpty()) {
        if (!hunkIsOpen)
            return LineKind::meta;
        advance(m_oldCounter);
        advance(m_newCounter);
        --m_oldRemaining;
        --m_newRemaining;
        return LineKind::context;
    }
    switch (line.front().unicode()) {
    case u'@':
        if (beginsWith(line, "@@"))
            readHunkHeader(line);
        return LineKind::meta;
    case u'd':
        if (beginsWith(line, "diff ")) {
            m_oldRemaining = 0;
            m_newRemaining = 0;
        }
        return LineKind::meta;
    case u'+':
        if (!hunkIsOpen && beginsWith(line, "+++"))
            return LineKind::meta;
        advance(m_newCounter);
        --m_newRemaining;
        codeStart = 1;
        return LineKind::addition;
    case u'-':
        if (!hunkIsOpen && beginsWith(line, "---"))
            return LineKind::meta;
        advance(m_oldCounter);
        --m_oldRemaining;
        codeStart = 1;
        return LineKind::deletion;
    case u' ':
        advance(m_oldCounter);
        advance(m_newCounter);
        --m_oldRemaining;
        --m_newRemaining;
        codeStart = 1;
        return LineKind::context;
    default:
        // "index " and everything else unmarked is meta, in a hunk or not.
        return LineKind::meta;
    }
}

Q_ALWAYS_INLINE ReadLine LineReader::read(QStringView line)
{
    const std::optional<qint64> oldBefore = m_oldCounter;
    const std::optional<qint64> newBefore = m_newCounter;
    ReadLine result;
    result.kind = readKind(line, result.codeStart);
    if (result.kind == LineKind::deletion || result.kind == LineKind::context)
        result.oldLine = oldBefore;
    if (result.kind == LineKind::addition || result.kind == LineKind::context)
        result.newLine = newBefore;
    return result;
}

Q_ALWAYS_INLINE void LineScanner::loadBlock()
{
    const qsizetype remaining = m_size - m_blockStart;
    m_feeds = 0;
    m_returns = 0;
#if defined(__SSE2__)
    if (remaining >= blockSize) {
        const auto *units = reinterpret_cast<const __m128i *>(m_data + m_blockStart);
        __m128i block[8];
        for (int i = 0; i < 8; ++i)
            block[i] = _mm_loadu_si128(units + i);
        // Packing two comparisons of eight units gives one byte, and so one
        // bit of the mask, per unit.
        const auto maskOf = [&block](char16_t wanted) {
            const __m128i value = _mm_set1_epi16(short(wanted));
            quint64 mask = 0;
            for (int i = 0; i < 4; ++i) {
                const __m128i packed =
                    _mm_packs_epi16(_mm_cmpeq_epi16(block[2 * i], value), _mm_cmpeq_epi16(block[2 * i + 1], value));
                mask |= quint64(quint32(_mm_movemask_epi8(packed))) << (16 * i);
            }
            return mask;
        };
        m_feeds = maskOf(u'\n');
        m_returns = maskOf(u'\r');
        return;
    }
#endif
    for (qsizetype i = 0; i < std::min(remaining, blockSize); ++i) {
        const char16_t unit = m_data[m_blockStart + i];
        m_feeds |= quint64(unit == u'\n') << i;
        m_returns |= quint64(unit == u'\r') << i;
    }
}

Q_ALWAYS_INLINE bool LineScanner::next(qsizetype &start, qsizetype &length, bool &carriageReturn)
{
    if (m_done)
        return false;
    for (;;) {
        if (m_feeds != 0) {
            const quint32 bit = qCountTrailingZeroBits(m_feeds);
            const quint64 upToFeed = bit == 63 ? ~quint64(0) : (quint64(2) << bit) - 1;
            start = m_lineStart;
            length = m_blockStart + bit - m_lineStart;
            carriageReturn = m_returnInLine || (m_returns & upToFeed) != 0;
            m_feeds &= ~upToFeed;
            m_returns &= ~upToFeed;
            m_returnInLine = false;
            m_lineStart = m_blockStart + bit + 1;
            return true;
        }
        m_returnInLine = m_returnInLine || m_returns != 0;
        m_blockStart += blockSize;
        if (m_blockStart >= m_size) {
            start = m_lineStart;
            length = m_size - m_lineStart;
            carriageReturn = m_returnInLine;
            m_done = true;
            return true;
        }
        loadBlock();
    }
}

// Calls `line(start, length, carriageReturn)` for every line of `text`
// (LineScanner); `line` returns false to stop.
template <typename LineFunction>
void forEachLine(QStringView text, LineFunction &&line)
{
    LineScanner scanner(text);
    qsizetype start = 0;
    qsizetype length = 0;
    bool carriageReturn = false;
    while (scanner.next(start, length, carriageReturn)) {
        if (!line(start, length, carriageReturn))
            return;
    }
}

struct LineCounts {
    qint64 additions = 0;
    qint64 deletions = 0;
    friend bool operator==(const LineCounts &, const LineCounts &) = default;
};

// The added and removed lines of a patch read as one, carriage returns
// ignored wherever they stand.
LineCounts countLines(QStringView patch);

// One file's section of a combined git patch: from its "diff --git " line up
// to the line feed before the next one (or the end), the paths it names and
// its counts.
struct FileSection {
    qsizetype start = 0;
    qsizetype length = 0;
    // Every path the section's head names, in line order: the "---" a/ and
    // "+++" b/ sides, "rename"/"copy" "from" and "to", the sides of a "Binary
    // files … differ" line and of a "diff --git" line naming one path twice
    // (a mode change). /dev/null is never a path; git's quoting is undone.
    QStringList paths;
    LineCounts counts;
    QString text; // a copy of the section, when asked for
};

enum class SectionTexts { offsetsOnly, copied };

// Cuts a combined patch into its file sections in one pass over the text,
// with a copy of each section's text when asked for. Text before the first
// "diff --git " line belongs to no section.
QList<FileSection> fileSections(QStringView patch, SectionTexts texts = SectionTexts::offsetsOnly);

} // namespace corvane::unifiedDiff
