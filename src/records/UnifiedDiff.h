#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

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
    // `line` holds no line feed and no carriage return.
    ReadLine read(QStringView line);

private:
    std::optional<qint64> m_oldCounter;
    std::optional<qint64> m_newCounter;
    qint64 m_oldRemaining = 0;
    qint64 m_newRemaining = 0;
};

// The start number of a hunk header's "-12,7" or "+14,9" piece (sign first);
// none when it does not read as a 64-bit integer.
std::optional<qint64> hunkStart(QStringView piece);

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
};

// Cuts a combined patch into its file sections in one pass over the text,
// keeping offsets rather than copies. Text before the first "diff --git "
// line belongs to no section.
QList<FileSection> fileSections(QStringView patch);

} // namespace corvane::unifiedDiff
