// The diff viewer's work on a large diff. The generated one gives a figure
// on any machine; the real one (bench/make-real-diff.sh: two releases of one
// large npm package compared with git diff --no-index) is read from the file
// named by CORVANE_REAL_DIFF and is what review-diff-node.mjs times beside
// diff2html's parser, printing the ratio.
#include "features/review/NativeCodeToken.h"
#include "features/review/NativeDiffLine.h"
#include "records/RecordCodec.h"
#include "records/TaskDetailDTO.h"
#include "records/UnifiedDiff.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QString>

using namespace corvane;

namespace {

// A 100,000-line unified diff: file sections of 1,000 lines, each one hunk
// of context, removed and added code lines.
QString generatedDiff()
{
    QString patch;
    for (int file = 0; file < 100; ++file) {
        patch += QStringLiteral("diff --git a/src/f%1.ts b/src/f%1.ts\n--- a/src/f%1.ts\n+++ b/src/f%1.ts\n"
                                "@@ -1,664 +1,664 @@\n").arg(file);
        for (int line = 4; line < 1000; ++line) {
            const QChar marker = line % 3 == 0 ? u'+' : line % 3 == 1 ? u'-' : u' ';
            patch += marker + QStringLiteral("  const value%1 = \"text\" + 42; // note\n").arg(line);
        }
    }
    return patch;
}

void prepareLargeDiff(benchmark::State &state)
{
    const QString patch = generatedDiff();
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeDiffPreparation::make(patch));
    state.counters["lines"] = double(patch.count(u'\n'));
}
BENCHMARK(prepareLargeDiff)->Unit(benchmark::kMillisecond);

// ---- the real diff

struct RealDiff {
    QByteArray bytes;
    QString text;
    QStringList changedFiles;      // each section's last path: the new side
    QByteArray detailReply;        // a task detail whose branch patch is the diff
    std::optional<QString> error;
};

// Each section's counts against git's numstat beside the diff (binary
// sections have "-"), so a figure is never one of a wrong parse.
std::optional<QString> countsDifferFromGit(const QString &text, const QString &numstatPath)
{
    QFile file(numstatPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + numstatPath;
    const QStringList rows = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QList<unifiedDiff::FileSection> sections = unifiedDiff::fileSections(text);
    if (rows.size() != sections.size())
        return QStringLiteral("%1 sections, git has %2").arg(sections.size()).arg(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows.at(i).split(u'\t');
        const NativeDiffPreparation prepared =
            NativeDiffPreparation::make(text.mid(sections.at(i).start, sections.at(i).length));
        const bool binary = fields.value(0) == u"-";
        const qint64 additions = binary ? 0 : fields.value(0).toLongLong();
        const qint64 deletions = binary ? 0 : fields.value(1).toLongLong();
        if (prepared.additions != additions || prepared.deletions != deletions ||
            sections.at(i).counts != unifiedDiff::LineCounts{additions, deletions})
            return QStringLiteral("counts differ from git for ") + rows.at(i);
    }
    return std::nullopt;
}

const RealDiff &realDiff()
{
    static const RealDiff diff = [] {
        RealDiff result;
        const QString path = qEnvironmentVariable("CORVANE_REAL_DIFF");
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            result.error = QStringLiteral("set CORVANE_REAL_DIFF to a diff made by bench/make-real-diff.sh");
            return result;
        }
        result.bytes = file.readAll();
        result.text = QString::fromUtf8(result.bytes);
        QString numstat = path;
        numstat.replace(QStringLiteral(".diff"), QStringLiteral(".numstat"));
        result.error = countsDifferFromGit(result.text, numstat);
        for (const unifiedDiff::FileSection &section : unifiedDiff::fileSections(result.text)) {
            if (!section.paths.isEmpty())
                result.changedFiles.append(section.paths.last());
        }
        const TaskDetailRepositoryDTO entry{
            .taskRepositoryId = QStringLiteral("tr-1"),
            .repository = RepositorySummaryDTO{.id = QStringLiteral("repo-1"), .name = QStringLiteral("three"),
                                               .fullName = QStringLiteral("mrdoob/three")},
            .primary = true,
            .changedFiles = result.changedFiles,
            .pullRequest = TaskDetailRepositoryPullRequestDTO{.state = QStringLiteral("open"),
                                                              .patch = result.text,
                                                              .branchOnly = true,
                                                              .headBranch = QStringLiteral("task/upgrade")},
        };
        const TaskDetailDTO detail{.id = QStringLiteral("task-1"),
                                   .title = QStringLiteral("Upgrade three"),
                                   .status = TaskStatus::readyForReview,
                                   .repositories = QList<TaskDetailRepositoryDTO>{entry},
                                   .createdAt = QStringLiteral("2025-01-01T00:00:00Z"),
                                   .updatedAt = QStringLiteral("2025-01-02T00:00:00Z")};
        result.detailReply = JSONCodec<TaskDetailDTO>::encode(detail);
        return result;
    }();
    return diff;
}

bool skipWithoutRealDiff(benchmark::State &state)
{
    if (!realDiff().error)
        return false;
    state.SkipWithError(realDiff().error->toStdString().c_str());
    return true;
}

// What the app does with a task branch's diff: its UTF-8 text decoded, the
// patch cut into the review's files with their totals (the branch review),
// and every file prepared for its diff view.
void RealDiffWholePath(benchmark::State &state)
{
    if (skipWithoutRealDiff(state))
        return;
    const TaskDetailDTO detail = JSONCodec<TaskDetailDTO>::decode(realDiff().detailReply);
    const TaskDetailRepositoryDTO &entry = detail.repositories->first();
    qint64 lines = 0;
    for (auto _ : state) {
        TaskDetailRepositoryPullRequestDTO pullRequest = *entry.pullRequest;
        pullRequest.patch = QString::fromUtf8(realDiff().bytes);
        const std::optional<ReviewDTO> review = TaskRepositoryReviewOption::makeBranchReview(entry, pullRequest, detail);
        lines = 0;
        for (const ReviewFileDTO &file : *review->files) {
            if (file.patch)
                lines += NativeDiffPreparation::make(*file.patch).lines.size();
        }
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = double(lines);
    state.counters["files"] = double(realDiff().changedFiles.size());
    state.SetBytesProcessed(state.iterations() * realDiff().bytes.size());
}
BENCHMARK(RealDiffWholePath)->Unit(benchmark::kMillisecond);

// The task detail reply that carries the diff as a branch patch, decoded:
// what comes before the whole path when the diff arrives from the service.
void RealDiffDecodeReply(benchmark::State &state)
{
    if (skipWithoutRealDiff(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(JSONCodec<TaskDetailDTO>::decode(realDiff().detailReply));
}
BENCHMARK(RealDiffDecodeReply)->Unit(benchmark::kMillisecond);

// The UTF-8 text to one string, the whole path's first step.
void RealDiffDecodeText(benchmark::State &state)
{
    if (skipWithoutRealDiff(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(realDiff().bytes));
}
BENCHMARK(RealDiffDecodeText)->Unit(benchmark::kMillisecond);

void RealDiffCutPerFile(benchmark::State &state)
{
    if (skipWithoutRealDiff(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(TaskRepositoryReviewOption::filePatches(realDiff().text));
}
BENCHMARK(RealDiffCutPerFile)->Unit(benchmark::kMillisecond);

void RealDiffPrepareWhole(benchmark::State &state)
{
    if (skipWithoutRealDiff(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeDiffPreparation::make(realDiff().text));
}
BENCHMARK(RealDiffPrepareWhole)->Unit(benchmark::kMillisecond);

// A second call for the same detail record finds its options made.
void RealDiffReviewOptionsAgain(benchmark::State &state)
{
    if (skipWithoutRealDiff(state))
        return;
    const TaskDetailDTO detail = JSONCodec<TaskDetailDTO>::decode(realDiff().detailReply);
    benchmark::DoNotOptimize(detail.repositoryReviewOptions());
    for (auto _ : state)
        benchmark::DoNotOptimize(detail.repositoryReviewOptions());
}
BENCHMARK(RealDiffReviewOptionsAgain)->Unit(benchmark::kMicrosecond);

// Tokenizing a screenful of the longest file's rows, what a paint does for
// rows it has not painted before.
void RealDiffTokenizeScreenful(benchmark::State &state)
{
    if (skipWithoutRealDiff(state))
        return;
    const NativeDiffPreparation prepared = NativeDiffPreparation::make(realDiff().text);
    const qsizetype first = prepared.lines.size() / 2;
    for (auto _ : state) {
        for (qsizetype index = first; index < first + 60; ++index)
            benchmark::DoNotOptimize(NativeCodeToken::tokenize(prepared.text(prepared.lines.at(index))));
    }
}
BENCHMARK(RealDiffTokenizeScreenful)->Unit(benchmark::kMicrosecond);

} // namespace
