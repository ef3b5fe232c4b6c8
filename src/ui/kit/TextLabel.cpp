/*
 * Implements a plain-text label that limits how much it lays out, wraps within a maximum width and
 * colours itself from the palette. setText sends the text through boundedLabelText before QLabel
 * sees it, and a click on a shortened label opens the rest through showFullText. The role, the
 * tint and palette changes all meet in updateColor, which writes the resulting colours into the
 * label's own palette. sizeHint and heightForWidth work as a pair, so that the height reported
 * belongs to the width the text really wraps at.
 */
#include "TextLabel.h"

#include "platform/Text.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {
const QStringView fullTextHint = u"Shortened: click to see the whole text.";
} // namespace

QString plainTextToolTip(const QString &text)
{
    // An empty text must stay empty: converted, it would become an empty paragraph, which is no
    // longer an empty tooltip.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

QString boundedLabelText(const QString &text)
{
    // The limit counts UTF-16 units, and a text of exactly 10000 passes whole.
    if (text.size() <= maximumLabelTextLength)
        return text;
    // Only the start is looked at, so the cut costs nothing for a long text.
    return text::graphemePrefix(text.left(maximumLabelTextLength + 64), maximumLabelTextLength) + u'\u2026';
}

TextLabel::TextLabel(const QString &text, TextStyle style, ColorRole role, double scale, QWidget *parent)
    : QLabel(parent), m_role(role)
{
    // Set before the text, so that QLabel never guesses at a format and reads markup.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setFont(CorvaneType::font(style, scale));
    setText(text);
    updateColor();
}

void TextLabel::setText(const QString &text)
{
    const QString shown = boundedLabelText(text);
    m_fullText = shown.size() == text.size() ? QString() : text;
    if (isShortened()) {
        setCursor(Qt::PointingHandCursor);
        setToolTip(plainTextToolTip(fullTextHint.toString()));
    } else if (toolTip() == plainTextToolTip(fullTextHint.toString())) {
        // Reached only when the tooltip is the hint set above, so a tooltip and cursor given by a
        // caller survive a new short text.
        unsetCursor();
        setToolTip(QString());
    }
    QLabel::setText(shown);
}

void TextLabel::showFullText()
{
    // Owned by the window and not by the label, so it outlives the label; closing deletes it. It
    // is not modal, and it keeps the text it was opened with when the label changes.
    auto *dialog = new QDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("fullTextView"));
    auto *layout = new QVBoxLayout(dialog);
    auto *view = new QPlainTextEdit(dialog);
    view->setReadOnly(true);
    // Unwrapped, a line is laid out only as far as it is shown.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setPlainText(fullText());
    layout->addWidget(view);
    dialog->resize(720, 480);
    dialog->show();
}

void TextLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Dragging off the label before letting go opens nothing.
    if (isShortened() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        showFullText();
}

void TextLabel::setColorRole(ColorRole role)
{
    if (m_role == role)
        return;
    m_role = role;
    updateColor();
}

void TextLabel::setTint(ColorRole tint, double opacity)
{
    m_tint = std::pair{tint, opacity};
    updateColor();
}

QSize TextLabel::sizeHint() const
{
    if (!wordWrap() || maximumWidth() >= QWIDGETSIZE_MAX)
        return QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int frame = margins.left() + margins.right() + 2 * margin();
    // With a maximum width of 300 and a frame of 20 the text wraps at 280; if its longest line
    // then takes 150, the hint is 170 wide. The lower bound of 1 keeps the rectangle valid when
    // the frame uses up the maximum.
    const int limit = std::max(1, maximumWidth() - frame);
    const QRect used = fontMetrics().boundingRect(QRect(0, 0, limit, QWIDGETSIZE_MAX),
                                                  int(Qt::TextWordWrap | alignment()), text());
    const int width = std::min(maximumWidth(), used.width() + frame);
    // The base class's version is called on purpose: this class's heightForWidth calls sizeHint
    // and would recurse without end.
    return QSize(width, QLabel::heightForWidth(width));
}

int TextLabel::heightForWidth(int width) const
{
    // Without a maximum width the label fills the width it is given, and
    // wraps there: the height is for that width, not for the narrower one
    // of its size hint.
    if (!wordWrap() || maximumWidth() >= QWIDGETSIZE_MAX)
        return QLabel::heightForWidth(width);
    // Offered 800 pixels with a hint of 170, the label answers with the height at 170.
    return QLabel::heightForWidth(std::min(width, sizeHint().width()));
}

void TextLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // Setting the colour raises another palette change, which then finds the
    // colour already right and stops.
    if (event->type() == QEvent::PaletteChange)
        updateColor();
}

void TextLabel::updateColor()
{
    const ColorScheme scheme = CorvanePalette::schemeOf(palette());
    QColor tint;
    if (m_tint) {
        tint = CorvanePalette::color(m_tint->first, scheme);
        // An alpha of 0.5 at an opacity of 0.2 becomes 0.1.
        tint.setAlphaF(float(tint.alphaF() * m_tint->second));
    }
    const QColor enabled =
        m_tint ? CorvanePalette::textColorOn(m_role, tint, scheme) : CorvanePalette::textColor(m_role, scheme);
    const QColor disabled = CorvanePalette::color(ColorRole::tertiaryText, scheme);
    QPalette p = palette();
    bool changed = false;
    // Filling the disabled group as well lets Qt switch colours when the label is disabled, with
    // no handling of that event here.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor wanted = group == QPalette::Disabled ? disabled : enabled;
        if (p.color(group, QPalette::WindowText) != wanted) {
            p.setColor(group, QPalette::WindowText, wanted);
            changed = true;
        }
    }
    if (changed)
        setPalette(p);
}

} // namespace corvane
