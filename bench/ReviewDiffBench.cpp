#include "features/review/NativeDiffLine.h"

#include <benchmark/benchmark.h>

#include <QString>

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
        benchmark::DoNotOptimize(corvane::NativeDiffPreparation::make(patch));
    state.counters["lines"] = double(patch.count(u'\n'));
}
BENCHMARK(prepareLargeDiff)->Unit(benchmark::kMillisecond);

} // namespace
