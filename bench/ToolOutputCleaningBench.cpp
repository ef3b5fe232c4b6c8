// Cleaning 1 MB of a service-manager tool's output as the runner's
// background service keeps it (UTF-8 decode, the bearer and token-key
// masks, trimming, the cut to 4000 user-perceived characters), beside the
// UTF-8 decode alone, so that the share of the masks and the cut shows.
#include "local/runner/PersonalRunnerLaunchAgent.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

constexpr qsizetype outputSize = 1000 * 1000;

// A unit's status and journal lines, with a token now and then.
const QByteArray &toolOutput()
{
    static const QByteArray output = [] {
        QByteArray text;
        text.reserve(outputSize + 512);
        text += "\n  com.corvane.personal-runner.service - Corvane Personal Runner\n";
        for (int line = 0; text.size() < outputSize; ++line) {
            text += "Dec 20 09:" + QByteArray::number(line % 60) + " host corvane-personal-runner[" + QByteArray::number(4000 + line % 900)
                + "]: polling for work, attempt " + QByteArray::number(line) + "\n";
            if (line % 40 == 0)
                text += "  request failed: Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.payload.sig retrying\n";
            if (line % 55 == 0)
                text += "  redirect https://auth.example/cb?code_verifier=Zm9vYmFy&Refresh-Token=r3fr35h ok\n";
        }
        return text;
    }();
    return output;
}

void CleanToolOutputOfOneMegabyte(benchmark::State &state)
{
    const QByteArray &output = toolOutput();
    for (auto _ : state) {
        const QString cleaned = PersonalRunnerLaunchAgent::cleanToolOutput(output);
        benchmark::DoNotOptimize(cleaned.constData());
    }
    state.SetBytesProcessed(state.iterations() * output.size());
}
BENCHMARK(CleanToolOutputOfOneMegabyte)->Unit(benchmark::kMillisecond);

void Utf8DecodeOfOneMegabyte(benchmark::State &state)
{
    const QByteArray &output = toolOutput();
    for (auto _ : state) {
        const QString decoded = QString::fromUtf8(output);
        benchmark::DoNotOptimize(decoded.constData());
    }
    state.SetBytesProcessed(state.iterations() * output.size());
}
BENCHMARK(Utf8DecodeOfOneMegabyte)->Unit(benchmark::kMillisecond);

} // namespace
