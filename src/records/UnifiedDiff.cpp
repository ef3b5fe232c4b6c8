#include "records/UnifiedDiff.h"

#include <QByteArray>
#include <QTextBoundaryFinder>

#include <limits>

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

// The first user-perceived character is the ASCII marker alone, so a "+"
// that carries a combining mark is no marker.
bool startsWithMarker(QStringView line, QChar marker)
{
    if (line.isEmpty() || line.front() != marker)
        return false;
    if (line.size() == 1 || line.at(1).unicode() < 0x80)
        return true;
    // Only the first few units can decide where the first cluster ends.
    const QString head = line.first(qMin<qsizetype>(line.size(), 16)).toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, head);
    return finder.toNextBoundary() == 1;
}

// The next line's number; a number past the largest one has no next, so the
// lines after it go without numbers rather than wrap round.
void advance(std::optional<qint64> &counter)
{
    if (!counter)
        return;
    if (*counter == std::numeric_limits<qint64>::max())
        counter.reset();
    else
        ++*counter;
}

// Calls `line(start, length)` for every line of `text`, split at line feeds
// and keeping empty pieces, so n line feeds give n + 1 lines.
template <typename LineFunction>
void forEachLine(QStringView text, LineFunction &&line)
{
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            line(start, text.size() - start);
            return;
        }
        line(start, end - start);
        start = end + 1;
    }
}

// Reads a line that may hold carriage returns as if they were not there.
ReadLine readWithoutCarriageReturns(LineReader &reader, QStringView line)
{
    if (!line.contains(u'\r'))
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

ReadLine LineReader::read(QStringView line)
{
    const bool hunkIsOpen = m_oldRemaining > 0 || m_newRemaining > 0;
    if (line.startsWith(u"@@")) {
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
        return ReadLine{};
    }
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
    const QChar first = line.front();
    if (first == u'd' && line.startsWith(u"diff ")) {
        m_oldRemaining = 0;
        m_newRemaining = 0;
        return ReadLine{};
    }
    if (!hunkIsOpen && (line.startsWith(u"index ") || line.startsWith(u"---") || line.startsWith(u"+++")))
        return ReadLine{};

    if (first == u'+' && startsWithMarker(line, u'+')) {
        const ReadLine added{.kind = LineKind::addition, .codeStart = 1, .newLine = m_newCounter};
        advance(m_newCounter);
        --m_newRemaining;
        return added;
    }
    if (first == u'-' && startsWithMarker(line, u'-')) {
        const ReadLine removed{.kind = LineKind::deletion, .codeStart = 1, .oldLine = m_oldCounter};
        advance(m_oldCounter);
        --m_oldRemaining;
        return removed;
    }
    if (first == u' ' && startsWithMarker(line, u' ')) {
        const ReadLine context{
            .kind = LineKind::context, .codeStart = 1, .oldLine = m_oldCounter, .newLine = m_newCounter};
        advance(m_oldCounter);
        advance(m_newCounter);
        --m_oldRemaining;
        --m_newRemaining;
        return context;
    }
    return ReadLine{};
}

LineCounts countLines(QStringView patch)
{
    LineReader reader;
    LineCounts counts;
    forEachLine(patch, [&](qsizetype start, qsizetype length) {
        count(counts, readWithoutCarriageReturns(reader, patch.sliced(start, length)).kind);
    });
    return counts;
}

QList<FileSection> fileSections(QStringView patch)
{
    static constexpr QStringView sectionHeader = u"diff --git ";
    QList<FileSection> sections;
    LineReader reader;
    bool inSection = false;
    bool inHead = false; // before the section's first hunk
    forEachLine(patch, [&](qsizetype start, qsizetype length) {
        const QStringView line = patch.sliced(start, length);
        if (line.startsWith(sectionHeader)) {
            if (inSection) {
                FileSection &previous = sections.last();
                previous.length = start - 1 - previous.start;
            }
            sections.append(FileSection{.start = start});
            reader = LineReader{};
            inSection = true;
            inHead = true;
        }
        if (!inSection)
            return;
        FileSection &section = sections.last();
        // A removed "-- a/x" line reads "--- a/x" inside a hunk, so paths
        // come only from the section's head.
        if (inHead && line.startsWith(u"@@"))
            inHead = false;
        if (inHead)
            addHeadPaths(line, section.paths);
        count(section.counts, readWithoutCarriageReturns(reader, line).kind);
    });
    if (inSection)
        sections.last().length = patch.size() - sections.last().start;
    return sections;
}

} // namespace corvane::unifiedDiff
