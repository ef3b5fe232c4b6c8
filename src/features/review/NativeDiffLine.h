#pragma once

#include "records/UnifiedDiff.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// One line of a unified diff as the diff views show it. Identified by `id`,
// its index among the patch's lines. A row holds no text of its own: its
// text is a range of the preparation's patch text, and its syntax tokens are
// worked out only when the row is painted (NativeCodeToken::tokenize), so a
// patch of a hundred thousand lines costs one pass and no string per line.
struct NativeDiffLine {
    using Kind = unifiedDiff::LineKind;

    qint64 id = 0;
    Kind kind = Kind::meta;
    // Where the line's text lies in the preparation's `patchText`: without
    // the marker for addition, deletion and context lines, a meta line's
    // whole text.
    qsizetype textStart = 0;
    qsizetype textLength = 0;
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;

    // Splits and classifies a whole patch (see unifiedDiff::LineReader).
    // Pure and total: any text gives a list, the empty text one empty meta
    // line. The ranges are those of the patch without its carriage returns,
    // NativeDiffPreparation's `patchText`.
    static QList<NativeDiffLine> parse(QStringView patch);

    // The start number of a hunk header's "-12,7" or "+14,9" piece (sign
    // first); none when it does not read as a 64-bit integer.
    static std::optional<qint64> hunkStart(QStringView piece);

    friend bool operator==(const NativeDiffLine &, const NativeDiffLine &) = default;
};

// A parsed patch with its counts of added and removed lines.
struct NativeDiffPreparation {
    // The patch with every carriage return removed; the very text it was
    // made from, shared rather than copied, when it held none.
    QString patchText;
    QList<NativeDiffLine> lines;
    qint64 additions = 0;
    qint64 deletions = 0;
    // The most UTF-16 units of any line's text.
    qsizetype longestTextLength = 0;

    // Parses and counts; runs on any thread.
    static NativeDiffPreparation make(const QString &patch);
    // No lines, no counts; its list is one shared empty list.
    static NativeDiffPreparation empty();

    // The text of one of this preparation's lines.
    QStringView text(const NativeDiffLine &line) const
    {
        return QStringView(patchText).sliced(line.textStart, line.textLength);
    }

    friend bool operator==(const NativeDiffPreparation &, const NativeDiffPreparation &) = default;
};

} // namespace corvane
