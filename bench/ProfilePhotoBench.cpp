// Preparing a large profile photo (an 8000 × 6000 JPEG and PNG, 48
// megapixels) the way the Account page does, by the clipped, scaled read,
// beside decoding the whole picture, cropping it and scaling it, which is
// what a plain QImage load would do. Qt refuses the whole decode past its
// 128 MB allocation limit, so this program lifts that limit for itself to
// measure it. Each iteration runs both; the counters give their times, the
// ratio (whole over clipped) and the peak resident memory each one added.
#include "features/settings/ProfilePhoto.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace corvane;

namespace {

// A gradient with some detail, so the files compress as pictures do rather
// than as one flat colour.
QImage largePicture()
{
    QImage picture(8000, 6000, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            line[x] = qRgb(x * 255 / 8000, y * 255 / 6000, (x ^ y) & 0xff);
    }
    return picture;
}

struct Fixture {
    QTemporaryDir folder;
    QString jpeg;
    QString png;
};

const Fixture &fixture()
{
    // Made once, on first use; removed with its folder at exit.
    static const std::unique_ptr<Fixture> made = [] {
        auto files = std::make_unique<Fixture>();
        const QImage picture = largePicture();
        files->jpeg = files->folder.filePath(QStringLiteral("large.jpg"));
        files->png = files->folder.filePath(QStringLiteral("large.png"));
        if (!picture.save(files->jpeg, "JPEG", 90) || !picture.save(files->png, "PNG"))
            throw std::runtime_error("the pictures could not be written");
        return files;
    }();
    return *made;
}

// What the process's peak resident set can be measured from: the kernel's
// high-water mark, reset by writing 5 to clear_refs (Linux).
qint64 statusKibibytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Runs the preparation and gives its time in seconds and the resident
// memory it added at its peak, in MiB.
template <typename Preparation>
std::pair<double, double> measure(Preparation preparation)
{
    resetPeak();
    const qint64 before = statusKibibytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    const std::optional<QByteArray> jpeg = preparation();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qint64 peak = statusKibibytes("VmHWM:");
    if (!jpeg || jpeg->isEmpty())
        throw std::runtime_error("a preparation failed");
    return {seconds, double(std::max<qint64>(peak - before, 0)) / 1024};
}

// The whole decode, then the centred square cropped and scaled to the canvas.
std::optional<QByteArray> prepareByWholeDecode(const QString &path)
{
    const QImage whole(path);
    const std::optional<ProfilePhoto::SquareCrop> crop = ProfilePhoto::centredSquare(whole.size());
    if (!crop)
        return std::nullopt;
    const QImage canvas = whole.copy(crop->x, crop->y, crop->side, crop->side)
                              .scaled(ProfilePhoto::canvasSide, ProfilePhoto::canvasSide, Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(ProfilePhoto::jpegQuality);
    if (!writer.write(canvas))
        return std::nullopt;
    return jpeg;
}

// state.range(0): 0 the JPEG, 1 the PNG.
void prepareLargeProfilePhoto(benchmark::State &state)
{
    const QString path = state.range(0) == 0 ? fixture().jpeg : fixture().png;
    const int previousLimit = QImageReader::allocationLimit();
    double clippedSeconds = 0;
    double wholeSeconds = 0;
    double clippedPeak = 0;
    double wholePeak = 0;
    for (auto _ : state) {
        const auto [clipped, clippedMiB] = measure([&] { return ProfilePhoto::prepare(path); });
        QImageReader::setAllocationLimit(0);
        const auto [whole, wholeMiB] = measure([&] { return prepareByWholeDecode(path); });
        QImageReader::setAllocationLimit(previousLimit);
        state.SetIterationTime(clipped);
        clippedSeconds += clipped;
        wholeSeconds += whole;
        clippedPeak = std::max(clippedPeak, clippedMiB);
        wholePeak = std::max(wholePeak, wholeMiB);
    }
    const auto iterations = double(state.iterations());
    state.SetLabel(state.range(0) == 0 ? "JPEG 8000x6000" : "PNG 8000x6000");
    state.counters["clipped_ms"] = clippedSeconds * 1000 / iterations;
    state.counters["whole_decode_ms"] = wholeSeconds * 1000 / iterations;
    state.counters["ratio"] = clippedSeconds > 0 ? wholeSeconds / clippedSeconds : 0;
    state.counters["clipped_peak_MiB"] = clippedPeak;
    state.counters["whole_decode_peak_MiB"] = wholePeak;
    state.counters["file_MiB"] = double(QFile(path).size()) / (1024 * 1024);
}
BENCHMARK(prepareLargeProfilePhoto)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
