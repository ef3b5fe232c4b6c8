#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QAbstractButton>

class QEnterEvent;

namespace corvane {

// A chrome-less button that holds a layout of its own: the rows of the
// record screens that open a task or an idea. It is drawn only by what its
// layout holds, on a rounded fill of a colour role at an opacity: none, one
// shown only under the pointer, or one always shown that deepens under the
// pointer. Its children let the pointer through once asked, so the whole
// rectangle is its hit area; Space presses it too. Main thread only.
class RowButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowButton)

public:
    enum class Fill { none, onHover, always };

    explicit RowButton(QWidget *parent = nullptr);

    // `radius` in pixels, also the focus ring's.
    void setFill(Fill fill, ColorRole role, double opacity, double radius);
    Fill fill() const { return m_fill; }
    bool isHovered() const { return m_hovered; }
    // Lets the pointer through every child added so far.
    void passPointerThroughChildren();

    // Its layout's; the height follows the width as its layout's does.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Fill m_fill = Fill::none;
    ColorRole m_role = ColorRole::secondaryText;
    double m_opacity = 0;
    double m_radius = 0;
    bool m_hovered = false;
};

} // namespace corvane
