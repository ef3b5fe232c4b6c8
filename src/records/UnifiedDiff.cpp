#include "records/UnifiedDiff.h"

#include <QByteArray>

#include <limits>


namespace corvane::unifiedDiff {

namespace {

// The first piece of `text` split at commas with empty pieces dropped; the
// empty view when there is none. Hunk headers are read for every hunk of
// every diff, so this walks the text rather than making a list of pieces.
QStringView firstCommaPiece(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == u',')
        ++start;
    qsizetype end = start;
    while (end < text.size() && text.at(end) != u',')
        ++end;
    return text.sliced(start, end - start);
}

// An optional sign and one to 18 digits, which always fit in 64 bits, read
// at once; none for any other text, which the caller then reads in full.
std::optional<qint64> shortDecimal(QStringView text)
{
    const qsizetype digitsFrom = !text.isEmpty() && (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    const qsizetype digits = text.size() - digitsFrom;
    if (digits < 1 || digits > 18)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = digitsFrom; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < u'0' || unit > u'9')
            return std::nullopt;
        value = value * 10 + (unit - u'0');
    }
    return digitsFrom == 1 && text.front() == u'-' ? -value : value;
}

// The count of a "-12,7" piece: 1 when the header gives none (git's
// "@@ -1 +1 @@"), 0 when it does not read.
qint64 hunkCount(QStringView piece)
{
    const QStringView rest = piece.sliced(1);
    const qsizetype comma = rest.indexOf(u',');
    if (comma < 0)
        return 1;
    const QStringView text = firstCommaPiece(rest.sliced(comma + 1));
    qint64 count = 0;
    if (const std::optional<qint64> quick = shortDecimal(text)) {
        count = *quick;
    } else {
        bool ok = false;
        count = text.toLongLong(&ok);
        if (!ok)
            return 0;
    }
    return count > 0 ? count : 0;
}

// Reads a line that holds carriage returns as if they were not there.
Q_NEVER_INLINE LineKind readKindWithoutReturns(LineReader &reader, QStringView line)
{
    QString stripped = line.toString();
    stripped.remove(u'\r');
    qsizetype codeStart = 0;
    return reader.readKind(stripped, codeStart);
}

Q_ALWAYS_INLINE LineKind readKind(LineReader &reader, QStringView line, bool carriageReturn)
{
    if (Q_UNLIKELY(carriageReturn))
        return readKindWithoutReturns(reader, line);
    qsizetype codeStart = 0;
    return reader.readKind(line, codeStart);
}

Q_ALWAYS_INLINE void count(LineCounts &counts, LineKind kind)
{
    counts.additions += kind == LineKind::addition ? 1 : 0;
    counts.deletions += kind == LineKind::deletion ? 1 : 0;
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
    const QStringView number = firstCommaPiece(piece.sliced(1));
    if (number.isEmpty())
        return std::nullopt;
    if (const std::optional<qint64> quick = shortDecimal(number))
        return quick;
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

void LineReader::readHunkHeader(QStringView line)
{
    std::optional<QStringView> oldPiece;
    std::optional<QStringView> newPiece;
    // The pieces between spaces, empty ones skipped, walked in place.
    for (qsizetype at = 0; at < line.size() && !(oldPiece && newPiece);) {
        if (line.at(at) == u' ') {
            ++at;
            continue;
        }
        qsizetype end = at + 1;
        while (end < line.size() && line.at(end) != u' ')
            ++end;
        const QStringView part = line.sliced(at, end - at);
        if (!oldPiece && part.front() == u'-')
            oldPiece = part;
        else if (!newPiece && part.front() == u'+')
            newPiece = part;
        at = end;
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
    const char16_t *data = patch.utf16();
    forEachLine(patch, [&](qsizetype start, qsizetype length, bool carriageReturn) {
        count(counts, readKind(reader, QStringView(data + start, length), carriageReturn));
        return true;
    });
    return counts;
}

QList<FileSection> fileSections(QStringView patch, SectionTexts texts)
{
    QList<FileSection> sections;
    LineReader reader;
    const char16_t *data = patch.utf16();
    // The open section, kept here while it is read and appended when it
    // ends.
    bool inSection = false;
    bool inHead = false; // before the section's first hunk
    FileSection open;
    // A section is copied as soon as it ends, while the scan has just read
    // it and it is still in the processor's cache.
    const auto close = [&](qsizetype end) {
        open.length = end - open.start;
        if (texts == SectionTexts::copied)
            open.text = QString(reinterpret_cast<const QChar *>(data + open.start), open.length);
        sections.append(std::move(open));
        open = FileSection{};
    };
    forEachLine(patch, [&](qsizetype start, qsizetype length, bool carriageReturn) {
        const QStringView line(data + start, length);
        if (length >= 11 && line.front() == u'd' && beginsWith(line, "diff --git ")) {
            if (inSection)
                close(start - 1);
            open.start = start;
            reader = LineReader{};
            inSection = true;
            inHead = true;
        }
        if (!inSection)
            return true;
        // A removed "-- a/x" line reads "--- a/x" inside a hunk, so paths
        // come only from the section's head.
        if (Q_UNLIKELY(inHead)) {
            if (beginsWith(line, "@@"))
                inHead = false;
            else
                addHeadPaths(line, open.paths);
        }
        count(open.counts, readKind(reader, line, carriageReturn));
        return true;
    });
    if (inSection)
        close(patch.size());
    return sections;
}

} // namespace corvane::unifiedDiff
