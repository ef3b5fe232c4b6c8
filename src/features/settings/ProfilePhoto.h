#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::ProfilePhoto {

// What the Account page sends as the user's photo: the centred square of
// the chosen picture, drawn into a 512 × 512 canvas and encoded as JPEG.
inline constexpr int canvasSide = 512;
inline constexpr int jpegQuality = 88;
inline const QString fileName = QStringLiteral("profile-photo.jpg");
inline const QString mimeType = QStringLiteral("image/jpeg");
// The file-name extensions the panel offers, in this order.
inline const QStringList fileExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("webp"), QStringLiteral("gif")};

// The panel's filter line: "Images (*.jpg *.jpeg *.png *.webp *.gif)".
QString nameFilter();

// The centred square, in the picture's own pixels: side the shorter side.
// None for a picture without area.
struct SquareCrop {
    int x = 0;
    int y = 0;
    int side = 0;
};
std::optional<SquareCrop> centredSquare(QSize size);

// Reads the file and returns the JPEG bytes, or none when it cannot be read,
// has no area, is past the size this client prepares, or cannot be encoded.
// The reader clips to the square and scales where the format can, so a
// large photo is never decoded whole. Safe on any thread.
std::optional<QByteArray> prepare(const QString &path);

} // namespace corvane::ProfilePhoto
