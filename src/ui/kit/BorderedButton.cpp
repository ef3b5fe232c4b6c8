/*
 * Makes bordered buttons and gives a push button a minimum width measured from its title and font
 * as they are at that moment.
 */
#include "ui/kit/BorderedButton.h"

#include <algorithm>

namespace corvane {

void fitButtonToTitle(QPushButton &button, double scale)
{
    // Measured once, so call this again after changing the title or font.
    button.setMinimumWidth(std::max(button.sizeHint().width(),
                                    button.fontMetrics().horizontalAdvance(button.text()) +
                                        2 * CorvaneSpacing::pixels(borderedButtonPadding, scale)));
}

QPushButton *makeBorderedButton(const QString &title, TextStyle style, double scale, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setFont(CorvaneType::font(style, scale));
    button->setMinimumHeight(CorvaneSpacing::pixels(CorvaneSpacing::minimumButtonHeight, scale));
    // Buttons inside a dialog are auto-default unless told otherwise, and Return could then press
    // them.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    fitButtonToTitle(*button, scale);
    return button;
}

} // namespace corvane
