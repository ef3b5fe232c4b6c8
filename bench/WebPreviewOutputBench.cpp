// A web preview's dev server writing 200 MB of output into its log through
// RedactedPreviewOutput (line by line, each line through the text passes),
// beside the same bytes appended to a log unredacted, in the same reads. One
// run times both and reports their ratio.
#include "local/webpreview/RedactedPreviewOutput.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

#include <fcntl.h>
#include <unistd.h>

using namespace corvane;

namespace {

constexpr qsizetype outputSize = 200 * 1000 * 1000;
// What one read of the pipe delivers at most.
constexpr qsizetype readSize = 64 * 1024;

// Typical dev-server chatter: module updates, request logs, now and then an
// address, a warning with a path and, rarely, something secret.
QByteArray devServerOutput()
{
    QByteArray output;
    output.reserve(outputSize + 4096);
    output += "\n  VITE v5.4.2  ready in 412 ms\n\n  \xe2\x9e\x9c  Local:   http://localhost:5173/\n";
    for (int line = 0; output.size() < outputSize; ++line) {
        output += "10:42:" + QByteArray::number(line % 60) + " [vite] hmr update /src/components/Cart"
            + QByteArray::number(line % 97) + ".tsx, /src/index.css\n";
        output += "GET /assets/chunk-" + QByteArray::number(line, 16) + ".js 200 1.2 ms - 18342\n";
        if (line % 100 == 0)
            output += "warning: /home/dev/project/node_modules/.vite/deps/react.js is 512 kB, consider splitting\n";
        if (line % 1000 == 0)
            output += "proxy error: https://deploy:pw@api.example.com/v1 Authorization: Bearer abc.def.ghi\n";
    }
    return output;
}

QString emptyLog(const QTemporaryDir &folder, const QString &name)
{
    const QString path = QDir(folder.path()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return path;
}

void RedactedPreviewOutputBesideAPlainWrite(benchmark::State &state)
{
    const QByteArray output = devServerOutput();
    const QTemporaryDir folder;
    using Clock = std::chrono::steady_clock;
    double redactedSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const QString redactedLog = emptyLog(folder, QStringLiteral("redacted.log"));
        const Clock::time_point redactedStart = Clock::now();
        {
            RedactedPreviewOutput writer(redactedLog);
            for (qsizetype at = 0; at < output.size(); at += readSize)
                writer.consume(QByteArrayView(output).sliced(at, qMin(readSize, output.size() - at)));
            writer.finish();
        }
        const Clock::time_point redactedEnd = Clock::now();

        const QString plainLog = emptyLog(folder, QStringLiteral("plain.log"));
        const Clock::time_point plainStart = Clock::now();
        {
            const int fd = ::open(QFile::encodeName(plainLog).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
            for (qsizetype at = 0; at < output.size(); at += readSize) {
                const qsizetype length = qMin(readSize, output.size() - at);
                benchmark::DoNotOptimize(::write(fd, output.constData() + at, size_t(length)));
            }
            ::close(fd);
        }
        const Clock::time_point plainEnd = Clock::now();

        redactedSeconds = std::chrono::duration<double>(redactedEnd - redactedStart).count();
        plainSeconds = std::chrono::duration<double>(plainEnd - plainStart).count();
        state.SetIterationTime(redactedSeconds);
    }
    state.SetBytesProcessed(state.iterations() * output.size());
    state.counters["redacted_s"] = redactedSeconds;
    state.counters["plain_s"] = plainSeconds;
    state.counters["ratio"] = plainSeconds > 0 ? redactedSeconds / plainSeconds : 0;
}
BENCHMARK(RedactedPreviewOutputBesideAPlainWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace
