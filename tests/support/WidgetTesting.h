#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QWidget;
class QWindow;

namespace corvane::testing {

// Lays the widget out at `size` without putting it on a screen and draws it,
// as the user would see it at a device pixel ratio of 1.
QImage renderWidget(QWidget &widget, QSize size);

// The area beside the sidebar in the app's first window, 1280 × 800, at a
// zoom: where a screen is shown.
QSize firstWindowDetailSize(double zoom);

// Types the text key by key into the window, as the user would: each key
// goes where the window's focus is.
void typeInto(QWindow &window, const QString &text);

// Writes the image to <build>/screenshots/<relativePath> (folders created);
// the path written, or an empty text when writing failed.
QString saveScreenshot(const QImage &image, const QString &relativePath);

// The share of pixels whose colour differs from `background` by more than a
// small tolerance: a blank drawing gives 0.
double shareOfPixelsUnlike(const QImage &image, const QColor &background);

} // namespace corvane::testing
