#pragma once

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QWidget>

namespace corvane {

// One line of plain text that elides when it does not fit: in the middle for
// paths and ids, at the end for titles. While elided, its tooltip shows the
// whole text. It asks for the width of the whole text and accepts less.
class ElidedLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)

public:
    ElidedLabel(const QString &text, Qt::TextElideMode mode, TextStyle style, ColorRole role,
                double scale = 1.0, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    Qt::TextElideMode elideMode() const { return m_mode; }
    void setColorRole(ColorRole role);
    void setAlignment(Qt::Alignment alignment);

    // The text as it fits in `width` pixels: whole when its advance fits,
    // else elided. Every widget that elides one line uses it.
    static QString fitted(const QFontMetrics &metrics, const QString &text, Qt::TextElideMode mode, int width);

    // What the label shows at its current width.
    QString displayedText() const;
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void textLayoutChanged();
    void updateToolTip();

    QString m_text;
    Qt::TextElideMode m_mode;
    ColorRole m_role;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace corvane
