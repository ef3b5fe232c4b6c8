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

NativeDiffPreparation NativeDiffPreparation::make(const QString &patch)
{
    NativeDiffPreparation preparation{.patchText = patch};
    if (patch.contains(u'\r'))
        preparation.patchText.remove(u'\r');
    const QStringView text(preparation.patchText);

    QList<NativeDiffLine> &lines = preparation.lines;
    // About one line per 40 units of a diff of code; the list grows past it
    // when need be.
    lines.reserve(text.size() / 40 + 1);
    unifiedDiff::LineReader reader;
    qsizetype start = 0;
    qint64 id = 0;
    for (;;) {
        const qsizetype end = text.indexOf(u'\n', start);
        const qsizetype length = (end < 0 ? text.size() : end) - start;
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
        if (end < 0)
            break;
        start = end + 1;
    }
    return preparation;
}

} // namespace corvane
