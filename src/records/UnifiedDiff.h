#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <cstddef>
#include <limits>
#include <optional>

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

// Reads the lines of one patch in order. Inside a hunk the lines are counted
// down by the header's line counts and classified by their marker alone, so a
// removed "-- x" line stays a deletion, and an empty line is a blank context
// line whose space a tool stripped (one line of each side, as patch tools
// read it); "diff ", "index ", "---" and "+++" are headers only outside a
// hunk, and a "diff " line ends any hunk. Everything else is meta.
class LineReader final {
public:
    // `line` holds no line feed and no carriage return. Inline: it runs for
    // every line of every diff.
    Q_ALWAYS_INLINE ReadLine read(QStringView line);

private:
    void readHunkHeader(QStringView line);
    // `line` begins with `marker` followed by a non-ASCII unit: whether the
    // marker is a user-perceived character of its own.
    static bool markerStandsAlone(QStringView line);
    static bool startsWithMarker(QStringView line)
    {
        return line.size() == 1 || line.at(1).unicode() < 0x80 || markerStandsAlone(line);
    }
    static void advance(std::optional<qint64> &counter);
    template <std::size_t N>
    static bool begins(QStringView text, const char (&prefix)[N]);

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
// spends its time in: it finds the line feeds and carriage returns of 32
// units at a time in one pass over the text and then hands the lines out of
// that block without looking at their units again.
class LineScanner final {
public:
    explicit LineScanner(QStringView text);

    // The next line; false after the last.
    Q_ALWAYS_INLINE bool next(qsizetype &start, qsizetype &length, bool &carriageReturn);

private:
    static constexpr qsizetype blockSize = 32;
    void loadBlock();

    const char16_t *m_data;
    qsizetype m_size;
    qsizetype m_lineStart = 0;
    qsizetype m_blockStart = 0;
    // One bit per unit of the block, those of lines handed out cleared.
    quint32 m_feeds = 0;
    quint32 m_returns = 0;
    bool m_returnInLine = false;
    bool m_done = false;
};

template <std::size_t N>
bool LineReader::begins(QStringView text, const char (&prefix)[N])
{
    // A loop the compiler unrolls, where a call into the string library per
    // line and prefix would cost more than the reading.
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

Q_ALWAYS_INLINE ReadLine LineReader::read(QStringView line)
{
    const bool hunkIsOpen = m_oldRemaining > 0 || m_newRemaining > 0;
    if (line.isEmpty()) {
        if (!hunkIsOpen)
            return ReadLine{};
        const ReadLine blank{.kind = LineKind::context, .oldLine = m_oldCounter, .newLine = m_newCounter};
        advance(m_oldCounter);
        advance(m_newCounter);
        --m_oldRemaining;
        --m_newRemaining;
        return blank;
    }
    switch (line.front().unicode()) {
    case u'@':
        if (begins(line, "@@"))
            readHunkHeader(line);
        return ReadLine{};
    case u'd':
        if (begins(line, "diff ")) {
            m_oldRemaining = 0;
            m_newRemaining = 0;
        }
        return ReadLine{};
    case u'+': {
        if ((!hunkIsOpen && begins(line, "+++")) || !startsWithMarker(line))
            return ReadLine{};
        const ReadLine added{.kind = LineKind::addition, .codeStart = 1, .newLine = m_newCounter};
        advance(m_newCounter);
        --m_newRemaining;
        return added;
    }
    case u'-': {
        if ((!hunkIsOpen && begins(line, "---")) || !startsWithMarker(line))
            return ReadLine{};
        const ReadLine removed{.kind = LineKind::deletion, .codeStart = 1, .oldLine = m_oldCounter};
        advance(m_oldCounter);
        --m_oldRemaining;
        return removed;
    }
    case u' ': {
        if (!startsWithMarker(line))
            return ReadLine{};
        const ReadLine context{
            .kind = LineKind::context, .codeStart = 1, .oldLine = m_oldCounter, .newLine = m_newCounter};
        advance(m_oldCounter);
        advance(m_newCounter);
        --m_oldRemaining;
        --m_newRemaining;
        return context;
    }
    default:
        // "index " and everything else unmarked is meta, in a hunk or not.
        return ReadLine{};
    }
}

Q_ALWAYS_INLINE bool LineScanner::next(qsizetype &start, qsizetype &length, bool &carriageReturn)
{
    if (m_done)
        return false;
    for (;;) {
        if (m_feeds != 0) {
            const quint32 bit = qCountTrailingZeroBits(m_feeds);
            const quint32 upToFeed = bit == 31 ? ~0u : (2u << bit) - 1;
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
