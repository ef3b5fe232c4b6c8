#pragma once

class QScrollArea;
class QWidget;

namespace corvane {

// A scroll area that draws nothing of its own: no frame, no sideways
// scrolling (the content takes the area's width, and its height scrolls),
// and neither the area nor its viewport fills a background, so what lies
// behind shows through. `content` becomes its widget and keeps the
// background fill it had: QScrollArea alone would make it fill its own.
QScrollArea *makeTransparentScrollArea(QWidget *content, QWidget *parent);

} // namespace corvane
