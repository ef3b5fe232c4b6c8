#include "features/review/NativeDiffLine.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace corvane {

namespace {

// The hunk a line belongs to: the lines still due on each side, counted down
// from the header's counts.
struct OpenHunk {
    qint64 oldRemaining = 0;
    qint64 newRemaining = 0;

    bool isOpen() const { return oldRemaining > 0 || newRemaining > 0; }
};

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

NativeDiffLine metaLine(qint64 id, QStringView line)
{
    return NativeDiffLine{.id = id, .kind = NativeDiffLine::Kind::meta, .text = line.toString()};
}

} // namespace

std::optional<qint64> NativeDiffLine::hunkStart(QStringView piece)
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

QList<NativeDiffLine> NativeDiffLine::parse(QStringView patch)
{
    QString text = patch.toString();
    text.remove(u'\r');
    const QList<QStringView> pieces = QStringView(text).split(u'\n');

    QList<NativeDiffLine> lines;
    lines.reserve(pieces.size());
    std::optional<qint64> oldCounter;
    std::optional<qint64> newCounter;
    OpenHunk hunk;

    for (qsizetype index = 0; index < pieces.size(); ++index) {
        const QStringView line = pieces.at(index);
        const qint64 id = index;

        if (line.startsWith(u"@@")) {
            const QList<QStringView> parts = line.split(u' ', Qt::SkipEmptyParts);
            const auto findPiece = [&parts](QChar sign) -> std::optional<QStringView> {
                for (const QStringView part : parts) {
                    if (part.front() == sign)
                        return part;
                }
                return std::nullopt;
            };
            const std::optional<QStringView> oldPiece = findPiece(u'-');
            const std::optional<QStringView> newPiece = findPiece(u'+');
            oldCounter = oldPiece ? hunkStart(*oldPiece) : std::nullopt;
            newCounter = newPiece ? hunkStart(*newPiece) : std::nullopt;
            hunk = OpenHunk{.oldRemaining = oldPiece ? hunkCount(*oldPiece) : 0,
                            .newRemaining = newPiece ? hunkCount(*newPiece) : 0};
            lines.append(metaLine(id, line));
            continue;
        }
        if (line.startsWith(u"diff "))
            hunk = OpenHunk{};
        const bool isHeader = !hunk.isOpen() && (line.startsWith(u"diff ") || line.startsWith(u"index ") ||
                                                 line.startsWith(u"---") || line.startsWith(u"+++"));
        if (isHeader || line.isEmpty()) {
            lines.append(metaLine(id, line));
            continue;
        }

        const auto codeLine = [&](Kind kind) {
            const QStringView code = line.sliced(1);
            return NativeDiffLine{.id = id,
                                  .kind = kind,
                                  .text = code.toString(),
                                  .oldLine = kind == Kind::addition ? std::nullopt : oldCounter,
                                  .newLine = kind == Kind::deletion ? std::nullopt : newCounter,
                                  .tokens = NativeCodeToken::tokenize(code)};
        };
        if (startsWithMarker(line, u'+')) {
            lines.append(codeLine(Kind::addition));
            advance(newCounter);
            --hunk.newRemaining;
        } else if (startsWithMarker(line, u'-')) {
            lines.append(codeLine(Kind::deletion));
            advance(oldCounter);
            --hunk.oldRemaining;
        } else if (startsWithMarker(line, u' ')) {
            lines.append(codeLine(Kind::context));
            advance(oldCounter);
            advance(newCounter);
            --hunk.oldRemaining;
            --hunk.newRemaining;
        } else {
            lines.append(metaLine(id, line));
        }
    }
    return lines;
}

NativeDiffPreparation NativeDiffPreparation::empty()
{
    static const QList<NativeDiffLine> emptyLines;
    return NativeDiffPreparation{.lines = emptyLines};
}

NativeDiffPreparation NativeDiffPreparation::make(QStringView patch)
{
    NativeDiffPreparation preparation{.lines = NativeDiffLine::parse(patch)};
    for (const NativeDiffLine &line : std::as_const(preparation.lines)) {
        if (line.kind == NativeDiffLine::Kind::addition)
            ++preparation.additions;
        else if (line.kind == NativeDiffLine::Kind::deletion)
            ++preparation.deletions;
    }
    return preparation;
}

} // namespace corvane
