/*
 * Draws widgets into images, types into windows, and saves or measures what was drawn, so that a
 * test can judge a widget without a visible window; an image from renderWidget can go straight to
 * saveScreenshot or shareOfPixelsUnlike.
 */
#include "WidgetTesting.h"

#include "ui/kit/CorvaneType.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdlib>

namespace corvane::testing {

QImage renderWidget(QWidget &widget, QSize size)
{
    // Set before show(), which lays the widget out and polishes it but then opens no window on the
    // screen.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(size);
    widget.show();
    // Layouts and polish requests run from posted events.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

QSize firstWindowDetailSize(double zoom)
{
    // The sidebar opens at its ideal 250 points, with a 1-pixel divider.
    return QSize(1280 - CorvaneSpacing::pixels(250, zoom) - 1, 800);
}

void typeInto(QWindow &window, const QString &text)
{
    // A character outside Latin-1 becomes 0 here, so the text must keep to Latin-1.
    for (const QChar c : text)
        QTest::keyClick(&window, c.toLatin1());
}

QString saveScreenshot(const QImage &image, const QString &relativePath)
{
    const QString path = QStringLiteral(CORVANE_SCREENSHOT_DIR "/") + relativePath;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return {};
    return image.save(path, "PNG") ? path : QString();
}

double shareOfPixelsUnlike(const QImage &image, const QColor &background)
{
    // Without this, a null image would divide 0 by 0 below.
    if (image.isNull())
        return 0;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    qint64 unlike = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor c = pixels.pixelColor(x, y);
            const int distance = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green())
                + std::abs(c.blue() - background.blue()) + std::abs(c.alpha() - background.alpha());
            // The four channel differences are added up: 8 each in red, green and blue make 24 and
            // still count as background, 25 does not.
            if (distance > 24)
                ++unlike;
        }
    }
    return double(unlike) / double(qint64(pixels.width()) * pixels.height());
}

} // namespace corvane::testing
