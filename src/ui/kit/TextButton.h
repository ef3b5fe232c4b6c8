#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QPushButton>

namespace corvane {

// A borderless button drawn as its title alone, leading aligned with no
// inset, in a colour role of the scheme it sits in: the screens' text links
// ("Connect…", "Remove", "View resolution"). Disabled, the title takes the
// tertiary colour; pressed, a darker shade; focused, an accent underline.
// The colour is read at each paint, so a change of look recolours it (a
// style sheet would keep the button out of the window's palette changes).
class TextButton : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextButton)

public:
    // `minimumHeight` in pixels: the button is never shorter.
    TextButton(const QString &text, ColorRole role, const QFont &font, int minimumHeight = 0,
               QWidget *parent = nullptr);

    ColorRole role() const { return m_role; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_role;
    int m_minimumHeight;
};

// Paints a borderless button's title alone in `ink` (a darker shade while
// pressed), with the accent underline while it has the focus: the one look
// of the text links, for buttons that choose their colour otherwise.
void paintTextButtonTitle(QPushButton &button, QColor ink);

} // namespace corvane
