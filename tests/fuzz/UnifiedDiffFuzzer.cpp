// The unified diff parser of the diff views: any text gives lines, whatever
// the hunk headers claim.
//
// Oracle: the ids are the positions 0, 1, 2...; a meta line carries no line
// numbers; an addition never carries an old line number nor a
// deletion a new one; a number, where there is one, is one past the number
// of the same side on the line before (within a hunk: a hunk header is a
// meta line and starts the count again); every line's text lies inside the
// preparation's text; the preparation counts exactly the additions and
// deletions among the lines and parses the same lines as parse.

#include "FuzzSupport.h"

#include "features/review/NativeDiffLine.h"

#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace corvane;
    using Kind = NativeDiffLine::Kind;
    const QString patch = fuzz::text(data, size);
    const QList<NativeDiffLine> lines = NativeDiffLine::parse(patch);
    fuzz::check(!lines.isEmpty(), "a patch parsed into no line at all");
    const NativeDiffPreparation preparation = NativeDiffPreparation::make(patch);

    qint64 additions = 0;
    qint64 deletions = 0;
    std::optional<qint64> lastOld;
    std::optional<qint64> lastNew;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const NativeDiffLine &line = lines[index];
        fuzz::check(line.textStart >= 0 && line.textLength >= 0
                        && line.textStart + line.textLength <= preparation.patchText.size(),
                    "a line's text lies outside the patch", QStringLiteral("line %1").arg(index));
        const QString where =
            QStringLiteral("line %1: %2").arg(index).arg(fuzz::printable(preparation.text(line).toString()));
        fuzz::check(line.id == index, "a line's id is not its position", where);
        switch (line.kind) {
        case Kind::meta:
            fuzz::check(!line.oldLine && !line.newLine, "a meta line has a line number", where);
            lastOld.reset();
            lastNew.reset();
            break;
        case Kind::context:
            break;
        case Kind::addition:
            ++additions;
            fuzz::check(!line.oldLine, "an addition has an old line number", where);
            break;
        case Kind::deletion:
            ++deletions;
            fuzz::check(!line.newLine, "a deletion has a new line number", where);
            break;
        }
        // Numbers count up by one on each side within a hunk (a hunk
        // header is a meta line, so it starts the count again).
        if (line.oldLine) {
            fuzz::check(!lastOld || *line.oldLine == *lastOld + 1, "an old line number skips or repeats", where);
            lastOld = line.oldLine;
        } else if (line.kind == Kind::context || line.kind == Kind::deletion) {
            lastOld.reset();
        }
        if (line.newLine) {
            fuzz::check(!lastNew || *line.newLine == *lastNew + 1, "a new line number skips or repeats", where);
            lastNew = line.newLine;
        } else if (line.kind == Kind::context || line.kind == Kind::addition) {
            lastNew.reset();
        }
    }

    fuzz::check(preparation.lines == lines, "the preparation parses other lines than parse");
    fuzz::check(preparation.additions == additions && preparation.deletions == deletions,
                "the preparation counts other additions or deletions than its lines hold");
    return 0;
}
