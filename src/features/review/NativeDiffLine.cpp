#include "features/review/NativeDiffLine.h"

#include <algorithm>

namespace corvane {

std::optional<qint64> NativeDiffLine::hunkStart(QStringView piece)
{
    return unifiedDiff::hunkStart(piece);
}

QList<NativeDiffLine> NativeDiffLine::parse(QStringView patch)
{
    return NativeDiffPreparation::make(patch.toString()).lines;
}

NativeDiffPreparation NativeDiffPreparation::empty()
{
    static const QList<NativeDiffLine> emptyLines;
    return NativeDiffPreparation{.lines = emptyLines};
}

namespace {

using Kind = NativeDiffLine::Kind;

// Reads the lines of `preparation.patchText` into it; gives up, leaving it
// half made, at the first carriage return, which the caller then removes.
bool readLines(NativeDiffPreparation &preparation)
{
    const QStringView text(preparation.patchText);
    const char16_t *data = text.utf16();
    QList<NativeDiffLine> &lines = preparation.lines;
    // About one line per 40 units of a diff of code; the list grows past it
    // when need be. Lines are written into room made a block at a time, which
    // the processor still holds in its cache when they are filled in.
    constexpr qsizetype block = 2048;
    lines.reserve(text.size() / 40 + 1);
    qsizetype used = 0;
    NativeDiffLine *room = nullptr;
    unifiedDiff::LineReader reader;
    // Kept here rather than in the preparation while the lines are read.
    qint64 id = 0;
    qint64 additions = 0;
    qint64 deletions = 0;
    qsizetype longest = 0;
    bool clean = true;
    unifiedDiff::forEachLine(text, [&](qsizetype start, qsizetype length, bool carriageReturn) {
        if (carriageReturn) {
            clean = false;
            return false;
        }
        const std::optional<qint64> oldBefore = reader.oldCounter();
        const std::optional<qint64> newBefore = reader.newCounter();
        qsizetype codeStart = 0;
        const Kind kind = reader.readKind(QStringView(data + start, length), codeStart);
        // Each field is written where the line lies; a line made aside and
        // copied in would cost more than its reading.
        if (used == lines.size()) {
            // Past the estimate the list grows in place where it can (its
            // lines are plain values, which Qt moves with realloc).
            lines.resize(lines.capacity() > used ? std::min(lines.capacity(), used + block) : used + block);
            room = lines.data();
        }
        NativeDiffLine &line = room[used++];
        line.id = id++;
        line.kind = kind;
        line.textStart = start + codeStart;
        line.textLength = length - codeStart;
        if (kind == Kind::deletion || kind == Kind::context)
            line.oldLine = oldBefore;
        if (kind == Kind::addition || kind == Kind::context)
            line.newLine = newBefore;
        longest = std::max(longest, length - codeStart);
        additions += kind == Kind::addition ? 1 : 0;
        deletions += kind == Kind::deletion ? 1 : 0;
        return true;
    });
    lines.resize(used);
    preparation.additions = additions;
    preparation.deletions = deletions;
    preparation.longestTextLength = longest;
    return clean;
}

} // namespace

NativeDiffPreparation NativeDiffPreparation::make(const QString &patch)
{
    // Carriage returns are rare; the patch is copied without them only when
    // the reading meets one.
    NativeDiffPreparation preparation{.patchText = patch};
    if (!readLines(preparation)) {
        preparation = NativeDiffPreparation{.patchText = patch};
        preparation.patchText.remove(u'\r');
        readLines(preparation);
    }
    return preparation;
}

} // namespace corvane
