#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <optional>

class QPainter;
class QPalette;
class QRect;

namespace corvane {

// The measures of one kind of status badge, in points before scaling.
struct StatusBadgeStyle {
    double horizontalPadding = 8;
    double verticalPadding = 4;
    // Between the marker and the text.
    double markerSpacing = 4;
    // The dot shown when no symbol is named; zero for none.
    double dotDiameter = 6;
    // A symbol's side; none for a symbol as tall as the text's line, drawn a
    // pixel inside that square on every side so it never crowds the text.
    std::optional<double> symbolSize = 11;
    // The dot or symbol in the text's colour rather than the full status
    // colour.
    bool markerInTextColor = false;
};

// Measures and paints status badges of one style and font at one scale: a
// capsule of the status colour at 14 %, the marker (a symbol when one is
// named, else the dot), then the text in the status colour's text form
// (CorvanePalette::textColor), which keeps 4.5:1 on the fill. Lists keep one
// painter between paints, so painting a row allocates nothing. Plain text.
// Main thread only.
class StatusBadgePainter final {
public:
    StatusBadgePainter(const QFont &font, double scale, const StatusBadgeStyle &style = {});

    const QFont &font() const { return m_font; }
    const QFontMetrics &fontMetrics() const { return m_metrics; }

    // The whole badge: the paddings, the marker and its spacing, the text.
    QSize sizeFor(const QString &text, const QString &symbol = QString()) const;
    // Fills `rect` with the badge; the text is elided at its end should the
    // rect be narrower than sizeFor.
    void paint(QPainter &painter, const QRect &rect, const QString &text, ColorRole status, const QPalette &palette,
               const QString &symbol = QString()) const;

private:
    // The marker's square; zero without one.
    int markerSide(const QString &symbol) const;

    QFont m_font;
    QFontMetrics m_metrics;
    StatusBadgeStyle m_style;
    int m_horizontalPadding;
    int m_verticalPadding;
    int m_markerSpacing;
    int m_dotDiameter;
    std::optional<int> m_symbolSize;
};

// A status in a capsule, in the caption style semibold, with a dot (or a
// symbol) before the text; painted by StatusBadgePainter.
class StatusBadge final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusBadge)

public:
    StatusBadge(const QString &text, ColorRole status, double scale = 1.0, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    ColorRole status() const { return m_status; }
    void setStatus(ColorRole status);
    // A symbol name shows that symbol in place of the dot; empty, the dot.
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString &symbol);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    StatusBadgePainter badgePainter() const;

    QString m_text;
    ColorRole m_status;
    QString m_symbol;
    double m_scale;
};

} // namespace corvane
