#pragma once

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QLabel>

#include <optional>
#include <utility>

namespace corvane {

// A tooltip that shows the text exactly as it is: Qt reads a tooltip that
// looks like markup as rich text, so plain text is escaped into a paragraph.
QString plainTextToolTip(const QString &text);

// Laid out whole, a text of megabytes (a log pasted as a title) holds the
// window for a minute and takes a gigabyte: a label lays out at most this
// many characters of a text.
inline constexpr qsizetype maximumLabelTextLength = 10000;
// The text as a label may lay it out: whole when short enough, else its
// start cut at a character's end and followed by "…".
QString boundedLabelText(const QString &text);

// A label in one of the text styles and colour roles, always plain text:
// text from the service or a user is never read as markup. Its colour
// follows the scheme of the palette it inherits, so an appearance change
// recolours it; disabled, it takes the tertiary colour. A text longer than
// maximumLabelTextLength is shown cut (boundedLabelText); a click on the
// label then shows the whole text in a read-only view.
class TextLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextLabel)

public:
    TextLabel(const QString &text, TextStyle style, ColorRole role, double scale = 1.0, QWidget *parent = nullptr);

    ColorRole colorRole() const { return m_role; }
    void setColorRole(ColorRole role);
    // The tint the label stands on (a role's colour with its alpha times an
    // opacity, as a tinted card or chip fills itself): the text deepens just enough to keep 4.5:1
    // on it (CorvanePalette::textColorOn).
    void setTint(ColorRole tint, double opacity);

    // Hides QLabel::setText so that every text given goes through the bound.
    void setText(const QString &text);
    // The text as given, whole; text() holds what is shown.
    QString fullText() const { return m_fullText.isNull() ? text() : m_fullText; }
    bool isShortened() const { return !m_fullText.isNull(); }
    // The read-only view of the whole text, also what a click opens.
    void showFullText();

    // A wrapping label with a maximum width asks for that width (or its
    // text's, when narrower) and the height of its text wrapped there; it
    // reports its height for the width it will take when centred, so that a
    // column lays it out uncut however wide the column is.
    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateColor();

    ColorRole m_role;
    std::optional<std::pair<ColorRole, double>> m_tint;
    // Null unless the text shown is cut.
    QString m_fullText;
};

} // namespace corvane
