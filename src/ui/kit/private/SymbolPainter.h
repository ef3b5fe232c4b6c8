#pragma once

#include <QStringView>

class QPainter;
class QRectF;

namespace corvane::symbols {

// Draws one of the symbols the app draws itself into `box` (a square), as an
// opaque black mask for the caller to tint; false for a name it does not
// draw. Knock-outs clear pixels, so paint onto a transparent layer of its own.
bool paint(QPainter &painter, QStringView symbol, const QRectF &box);

// Whether paint() draws the symbol.
bool draws(QStringView symbol);

} // namespace corvane::symbols
