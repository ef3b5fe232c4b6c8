#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QWidget>

namespace corvane {

// A status in a capsule: the status colour at 14 % as the fill, a dot (or a
// symbol) in the full colour, and the caption text in the status colour,
// deepened where needed to keep 4.5:1 (CorvanePalette::badgeTextColor).
// Plain text.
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
    int markerSize() const;

    QString m_text;
    ColorRole m_status;
    QString m_symbol;
    double m_scale;
};

} // namespace corvane
