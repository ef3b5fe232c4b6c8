#include "features/settings/ProfilePhoto.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <vector>

namespace corvane::ProfilePhoto {

namespace {

// The largest picture prepared, in source pixels. Past it a file is refused
// as one that cannot be prepared: 300 megapixels is beyond any camera's
// photo, and a bigger "image" is most likely a decompression bomb. Below it
// the memory used stays small for JPEG (its reader clips and scales while
// decoding) and for non-interlaced PNG (read row by row below). Other formats
// (WebP, GIF, interlaced PNG) are decoded whole by Qt, so for them Qt's own
// allocation limit (128 MB of decoded pixels) is the bound as well.
constexpr qint64 maximumSourcePixels = 300'000'000;

std::optional<QByteArray> encode(const QImage &canvas)
{
    if (canvas.isNull())
        return std::nullopt;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(canvas) || jpeg.isEmpty())
        return std::nullopt;
    return jpeg;
}

// Sums the square's pixels into canvasSide × canvasSide bins (a box filter),
// one decoded row at a time, so a large PNG never sits in memory whole.
class SquareAverager {
public:
    explicit SquareAverager(SquareCrop crop) : m_crop(crop), m_sums(std::size_t(canvasSide) * canvasSide * 4, 0)
    {
        m_columnBins.resize(std::size_t(crop.side));
        m_columnCounts.assign(canvasSide, 0);
        m_rowCounts.assign(canvasSide, 0);
        for (int offset = 0; offset < crop.side; ++offset) {
            const int bin = int(qint64(offset) * canvasSide / crop.side);
            m_columnBins[std::size_t(offset)] = bin;
            ++m_columnCounts[std::size_t(bin)];
            ++m_rowCounts[std::size_t(bin)];
        }
    }

    // One row of the whole picture, as 8-bit RGBA; rows outside the square
    // are ignored.
    void addRow(int y, const unsigned char *rgba)
    {
        if (y < m_crop.y || y >= m_crop.y + m_crop.side)
            return;
        const int bin = m_columnBins[std::size_t(y - m_crop.y)];
        quint32 *sums = m_sums.data() + std::size_t(bin) * canvasSide * 4;
        const unsigned char *pixel = rgba + std::size_t(m_crop.x) * 4;
        for (int offset = 0; offset < m_crop.side; ++offset, pixel += 4) {
            quint32 *target = sums + std::size_t(m_columnBins[std::size_t(offset)]) * 4;
            const quint32 alpha = pixel[3];
            // Premultiplied, so transparent pixels lend no colour.
            target[0] += pixel[0] * alpha / 255;
            target[1] += pixel[1] * alpha / 255;
            target[2] += pixel[2] * alpha / 255;
            target[3] += alpha;
        }
    }

    QImage image() const
    {
        QImage canvas(canvasSide, canvasSide, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < canvasSide; ++y) {
            auto *line = reinterpret_cast<QRgb *>(canvas.scanLine(y));
            const quint32 *sums = m_sums.data() + std::size_t(y) * canvasSide * 4;
            for (int x = 0; x < canvasSide; ++x, sums += 4) {
                const quint32 count = std::max<quint32>(m_rowCounts[std::size_t(y)] * m_columnCounts[std::size_t(x)], 1);
                line[x] = qRgba(int(sums[0] / count), int(sums[1] / count), int(sums[2] / count), int(sums[3] / count));
            }
        }
        return canvas;
    }

private:
    SquareCrop m_crop;
    // Per bin: premultiplied red, green, blue and alpha. Each bin takes at
    // most (side / canvasSide + 1)² pixels, far below overflow at the bound.
    std::vector<quint32> m_sums;
    std::vector<int> m_columnBins;
    std::vector<quint32> m_columnCounts;
    std::vector<quint32> m_rowCounts;
};

// libpng reports errors by longjmp, so the functions that call it keep no
// object with a destructor of its own between setjmp and the calls.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QFile *file = nullptr;
};

void readFromFile(png_structp png, png_bytep data, png_size_t length)
{
    auto *file = static_cast<QFile *>(png_get_io_ptr(png));
    if (file->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "truncated");
}

// A broken file is an answer here, not news for the log.
[[noreturn]] void stopReading(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

enum class PngHeader { readable, interlaced, broken };

// Reads the header and sets the transforms to 8-bit RGBA rows. Interlaced
// files need every pass in memory, so they are left to the whole decode.
PngHeader readPngHeader(PngRead &read, png_uint_32 &width, png_uint_32 &height)
{
    if (setjmp(png_jmpbuf(read.png)))
        return PngHeader::broken;
    png_set_read_fn(read.png, read.file, readFromFile);
    png_read_info(read.png, read.info);
    width = png_get_image_width(read.png, read.info);
    height = png_get_image_height(read.png, read.info);
    if (png_get_interlace_type(read.png, read.info) != PNG_INTERLACE_NONE)
        return PngHeader::interlaced;
    png_set_expand(read.png);
    png_set_strip_16(read.png);
    png_set_gray_to_rgb(read.png);
    png_set_add_alpha(read.png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(read.png, read.info);
    return png_get_rowbytes(read.png, read.info) == png_size_t(width) * 4 ? PngHeader::readable : PngHeader::broken;
}

bool readPngRows(PngRead &read, unsigned char *row, int lastRow, SquareAverager &averager)
{
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    for (int y = 0; y <= lastRow; ++y) {
        png_read_row(read.png, row, nullptr);
        averager.addRow(y, row);
    }
    return true;
}

// The square of a PNG, read row by row: the canvas, or a null image when
// the file is broken; none when this path does not read it (interlaced).
std::optional<QImage> readPngSquare(const QString &path, SquareCrop crop, QSize expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    PngRead read{.file = &file};
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopReading, ignoreWarning);
    if (!read.png)
        return QImage();
    read.info = png_create_info_struct(read.png);
    std::optional<QImage> square = QImage();
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    const PngHeader header = read.info ? readPngHeader(read, width, height) : PngHeader::broken;
    if (header == PngHeader::interlaced) {
        square = std::nullopt;
    } else if (header == PngHeader::readable && QSize(int(width), int(height)) == expected) {
        std::vector<unsigned char> row(std::size_t(width) * 4);
        SquareAverager averager(crop);
        if (readPngRows(read, row.data(), crop.y + crop.side - 1, averager))
            square = averager.image();
    }
    png_destroy_read_struct(&read.png, read.info ? &read.info : nullptr, nullptr);
    return square;
}

} // namespace

QString nameFilter()
{
    QStringList patterns;
    for (const QString &extension : fileExtensions)
        patterns.append(QStringLiteral("*.") + extension);
    return QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
}

std::optional<SquareCrop> centredSquare(QSize size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return std::nullopt;
    const int side = std::min(size.width(), size.height());
    return SquareCrop{.x = (size.width() - side) / 2, .y = (size.height() - side) / 2, .side = side};
}

std::optional<QByteArray> prepare(const QString &path)
{
    QImageReader reader(path);
    // The centred square of a turned photo is the turned centred square, so
    // the crop is taken in the file's own pixels and the turn applied after.
    reader.setAutoTransform(true);
    // The size comes from the header; nothing is decoded yet.
    const QSize size = reader.size();
    if (!size.isValid()) {
        // A reader that cannot tell the size before decoding decodes the
        // whole picture, within Qt's allocation limit.
        const QImage whole = reader.read();
        const std::optional<SquareCrop> crop = centredSquare(whole.size());
        if (!crop)
            return std::nullopt;
        return encode(whole.copy(crop->x, crop->y, crop->side, crop->side)
                          .scaled(canvasSide, canvasSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    const std::optional<SquareCrop> crop = centredSquare(size);
    if (!crop || qint64(size.width()) * size.height() > maximumSourcePixels)
        return std::nullopt;

    // A PNG that states a turn (rare) goes the reader's way, which applies it.
    if (reader.format() == "png" && crop->side > canvasSide
        && reader.transformation() == QImageIOHandler::TransformationNone) {
        if (std::optional<QImage> square = readPngSquare(path, *crop, size))
            return encode(*square);
    }

    // The reader clips and scales while decoding where its format can
    // (JPEG); for the others Qt decodes whole and then clips and scales.
    reader.setClipRect(QRect(crop->x, crop->y, crop->side, crop->side));
    reader.setScaledSize(QSize(canvasSide, canvasSide));
    reader.setQuality(100); // the careful decode and smooth scaling
    return encode(reader.read());
}

} // namespace corvane::ProfilePhoto
