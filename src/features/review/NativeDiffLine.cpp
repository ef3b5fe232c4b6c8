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

// Reads the lines of `preparation.patchText` into it; gives up, leaving it
// half made, at the first carriage return, which the caller then removes.
bool readLines(NativeDiffPreparation &preparation)
{
    const QStringView text(preparation.patchText);
    QList<NativeDiffLine> &lines = preparation.lines;
    // About one line per 40 units of a diff of code; the list grows past it
    // when need be.
    lines.reserve(text.size() / 40 + 1);
    unifiedDiff::LineReader reader;
    qint64 id = 0;
    bool clean = true;
    unifiedDiff::forEachLine(text, [&](qsizetype start, qsizetype length, bool carriageReturn) {
        if (carriageReturn) {
            clean = false;
            return false;
        }
        const unifiedDiff::ReadLine read = reader.read(text.sliced(start, length));
        const NativeDiffLine &line = lines.emplace_back(NativeDiffLine{.id = id++,
                                                                       .kind = read.kind,
                                                                       .textStart = start + read.codeStart,
                                                                       .textLength = length - read.codeStart,
                                                                       .oldLine = read.oldLine,
                                                                       .newLine = read.newLine});
        preparation.longestTextLength = std::max(preparation.longestTextLength, line.textLength);
        if (read.kind == NativeDiffLine::Kind::addition)
            ++preparation.additions;
        else if (read.kind == NativeDiffLine::Kind::deletion)
            ++preparation.deletions;
        return true;
    });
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
