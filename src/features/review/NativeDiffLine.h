#pragma once

#include "features/review/NativeCodeToken.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// One line of a unified diff as the diff views show it. Identified by `id`,
// its index among the patch's lines.
struct NativeDiffLine {
    enum class Kind { meta, context, addition, deletion };

    qint64 id = 0;
    Kind kind = Kind::meta;
    QString text; // without the marker; a meta line's whole text
    std::optional<qint64> oldLine;
    std::optional<qint64> newLine;
    QList<NativeCodeToken> tokens; // always empty for meta lines

    // Splits and classifies a whole patch. Pure and total: any text gives a
    // list, the empty text one empty meta line. Inside a hunk the lines are
    // counted down by the header's line counts and classified by their
    // marker alone, so a removed "-- x" line stays a deletion; "diff ",
    // "index ", "---" and "+++" are headers only outside a hunk.
    static QList<NativeDiffLine> parse(QStringView patch);

    // The start number of a hunk header's "-12,7" or "+14,9" piece (sign
    // first); none when it does not read as a 64-bit integer.
    static std::optional<qint64> hunkStart(QStringView piece);

    friend bool operator==(const NativeDiffLine &, const NativeDiffLine &) = default;
};

// A parsed patch with its counts of added and removed lines.
struct NativeDiffPreparation {
    QList<NativeDiffLine> lines;
    qint64 additions = 0;
    qint64 deletions = 0;

    // Parses and counts; runs on any thread.
    static NativeDiffPreparation make(QStringView patch);
    // No lines, no counts; its list is one shared empty list.
    static NativeDiffPreparation empty();

    friend bool operator==(const NativeDiffPreparation &, const NativeDiffPreparation &) = default;
};

} // namespace corvane
