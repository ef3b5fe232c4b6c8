#pragma once

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QLabel>

namespace corvane {

// A tooltip that shows the text exactly as it is: Qt reads a tooltip that
// looks like markup as rich text, so plain text is escaped into a paragraph.
QString plainTextToolTip(const QString &text);

// A label in one of the text styles and colour roles, always plain text:
// text from the service or a user is never read as markup. Its colour
// follows the scheme of the palette it inherits, so an appearance change
// recolours it; disabled, it takes the tertiary colour.
class TextLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextLabel)

public:
    TextLabel(const QString &text, TextStyle style, ColorRole role, double scale = 1.0, QWidget *parent = nullptr);

    ColorRole colorRole() const { return m_role; }
    void setColorRole(ColorRole role);

    // A wrapping label with a maximum width asks for that width (or its
    // text's, when narrower) and the height of its text wrapped there; it
    // reports its height for the width it will take when centred, so that a
    // column lays it out uncut however wide the column is.
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateColor();

    ColorRole m_role;
};

} // namespace corvane
