// corvane-render-artwork SHARE-FOLDER
//
// Draws the app's own pictures into an installation's share folder at build
// time, from the same painting the app uses on screen, so no image file is
// kept in the repository:
//
//   corvane/CorvaneLogo.png                  the logo the screens show
//   icons/hicolor/NxN/apps/corvane.png       the desktop's icon, each size
//   icons/hicolor/scalable/apps/corvane.svg  the same icon as shapes

#include "ui/kit/CorvaneArtwork.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int logoSide = 512;
constexpr int iconSides[] = {16, 24, 32, 48, 64, 128, 256, 512};
constexpr int svgSide = 256;

bool writePng(const QString &path, int side)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    return corvane::CorvaneArtwork::logo(side).save(path, "PNG");
}

bool writeSvg(const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(QSize(svgSide, svgSide));
    generator.setViewBox(QRect(0, 0, svgSide, svgSide));
    generator.setTitle(QStringLiteral("Corvane"));
    QPainter painter;
    if (!painter.begin(&generator))
        return false;
    corvane::CorvaneArtwork::paintLogo(painter, svgSide);
    return painter.end();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: corvane-render-artwork SHARE-FOLDER\n", stderr);
        return 2;
    }
    // Drawing needs no screen (the build machine may have none), but the SVG
    // writer takes the application's default font for its attributes.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QGuiApplication application(argc, argv);
    const QDir share(QString::fromLocal8Bit(argv[1]));

    QStringList failed;
    const QString logo = share.filePath(QStringLiteral("corvane/CorvaneLogo.png"));
    if (!writePng(logo, logoSide))
        failed << logo;
    for (const int side : iconSides) {
        const QString icon = share.filePath(QStringLiteral("icons/hicolor/%1x%1/apps/corvane.png").arg(side));
        if (!writePng(icon, side))
            failed << icon;
    }
    const QString svg = share.filePath(QStringLiteral("icons/hicolor/scalable/apps/corvane.svg"));
    if (!writeSvg(svg))
        failed << svg;

    for (const QString &path : failed)
        std::fprintf(stderr, "corvane-render-artwork: could not write %s\n", qPrintable(path));
    return failed.isEmpty() ? 0 : 1;
}
