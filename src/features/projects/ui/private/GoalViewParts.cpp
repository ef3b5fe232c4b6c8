/*
 * Supplies fonts, small painted widgets and ready-made controls to the project screens. Dot and
 * ProgressLine split their drawing in two: paintEvent resolves colour roles against the widget at
 * each paint, then passes plain colours to a static paint that other code can call with its own
 * painter. Their setters only store the new value and ask for a repaint. Where a scale is taken,
 * it is applied while the piece is built and not kept, so a new scale means building the piece
 * again.
 */
#include "features/projects/ui/private/GoalViewParts.h"

#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane::goalView {

namespace {

constexpr double headlinePoints = 13;
constexpr double subheadlinePoints = 11;
constexpr double caption2Points = 10;
constexpr double smallButtonHeight = 24;
constexpr double smallButtonPadding = 10;
// Replaces the alpha of the track colour instead of multiplying it, so the track is equally faint
// whatever alpha the caller's colour has.
constexpr double trackOpacity = 0.16;

} // namespace

QFont headlineFont(double scale)
{
    return CorvaneType::systemFont(headlinePoints, QFont::DemiBold, scale);
}

QFont subheadlineFont(double scale, QFont::Weight weight)
{
    return CorvaneType::systemFont(subheadlinePoints, weight, scale);
}

// The point size comes from the kit's caption style; going through systemFont instead of the
// style's own font lets the caller choose the weight.
QFont captionFont(double scale, QFont::Weight weight)
{
    return CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::caption), weight, scale);
}

QFont caption2Font(double scale, QFont::Weight weight)
{
    return CorvaneType::systemFont(caption2Points, weight, scale);
}

QFont calloutFont(double scale)
{
    return CorvaneType::font(TextStyle::callout, scale);
}

QFont bodyFont(double scale, QFont::Weight weight)
{
    return CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body), weight, scale);
}

// ---- Dot

Dot::Dot(int diameter, ColorRole role, double opacity, QWidget *parent)
    : QWidget(parent), m_role(role), m_opacity(opacity)
{
    // The diameter is used as pixels, with no scale applied here; a caller that scales its layout
    // passes the scaled number.
    setFixedSize(diameter, diameter);
}

void Dot::setColor(ColorRole role, double opacity)
{
    // Rows may set the same colour again on each refresh, and returning here saves a repaint when
    // nothing changed.
    if (m_role == role && m_opacity == opacity)
        return;
    m_role = role;
    m_opacity = opacity;
    update();
}

void Dot::paint(QPainter &painter, const QRectF &rect, const QColor &color)
{
    // The painter may belong to a caller that goes on drawing with it, so its pen, brush and hints
    // are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    painter.restore();
}

void Dot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor color = CorvanePalette::color(m_role, *this);
    // The dot's opacity multiplies the alpha the role's colour already has: 0.8 at opacity 0.5 is
    // drawn at 0.4.
    color.setAlphaF(float(color.alphaF() * m_opacity));
    paint(painter, QRectF(rect()), color);
}

// ---- ProgressLine

ProgressLine::ProgressLine(int thickness, ColorRole tint, QWidget *parent) : QWidget(parent), m_tint(tint)
{
    // A thickness of zero or less still gives a line one pixel high.
    setFixedHeight(std::max(1, thickness));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressLine::setValue(double value)
{
    if (m_value == value)
        return;
    m_value = value;
    update();
}

void ProgressLine::setTint(ColorRole tint)
{
    if (m_tint == tint)
        return;
    m_tint = tint;
    update();
}

// The track is taken by value because its alpha is changed here; the tint is used as it comes.
void ProgressLine::paint(QPainter &painter, const QRectF &rect, double value, QColor track, const QColor &tint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double radius = rect.height() / 2.0;
    track.setAlphaF(float(trackOpacity));
    painter.setBrush(track);
    painter.drawRoundedRect(rect, radius, radius);
    // Clamped only for drawing, so value() still returns what was set, such as 1.2.
    const double share = std::clamp(value, 0.0, 1.0);
    if (share > 0) {
        painter.setBrush(tint);
        // The filled part is never narrower than the bar is high, which keeps its rounded ends
        // whole. On a bar 100 wide and 4 high, 0.01 would give 1 pixel and is drawn as 4, while
        // 0.5 gives 50. A share of 0 draws no fill at all.
        painter.drawRoundedRect(QRectF(rect.left(), rect.top(), std::max(rect.height(), rect.width() * share),
                                       rect.height()),
                                radius, radius);
    }
    painter.restore();
}

void ProgressLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_value, CorvanePalette::color(ColorRole::secondaryText, *this),
          CorvanePalette::color(m_tint, *this));
}

// ---- LinkButton

LinkButton::LinkButton(const QString &text, double scale, QWidget *parent) : QPushButton(text, parent)
{
    setFlat(true);
    // Keeps Return in a dialog from pressing this button merely because it has the focus.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setFont(captionFont(scale, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measures the text in the current font and adds 2 pixels on each side. The size policy is fixed,
// so layouts use exactly this size.
QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 4, metrics.height() + 4);
}

// Paints everything itself without calling the base class, so the disabled, pressed and focused
// looks exist only as far as they are drawn here.
void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor ink = CorvanePalette::textColor(isEnabled() ? ColorRole::accent : ColorRole::tertiaryText, *this);
    if (isDown())
        ink = ink.darker(125);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(CorvanePalette::color(ColorRole::accent, *this), 1));
        // The focus mark is an underline on the bottom pixel row, inset by the 2 pixels that
        // sizeHint adds beside the text.
        painter.drawLine(2, height() - 1, width() - 2, height() - 1);
    }
}

// ---- OutlinedTextEditor

OutlinedTextEditor::OutlinedTextEditor(double minimumHeight, double scale, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    const int inset = CorvaneSpacing::pixels(padding, scale);
    layout->setContentsMargins(inset, inset, inset, inset);
    m_editor = new QPlainTextEdit(this);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(CorvaneType::systemFont(fontPoints, QFont::Normal, scale));
    // Tab moves on to the next field instead of typing a tab character.
    m_editor->setTabChangesFocus(true);
    // The viewport is a widget of its own with its own fill, so both it and the editor have theirs
    // turned off.
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->setAutoFillBackground(false);
    // Line spacing on every block the user types.
    QTextBlockFormat block;
    block.setLineHeight(CorvaneSpacing::pixels(lineSpacing, scale), QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(m_editor->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
    m_editor->textCursor().mergeBlockFormat(block);
    // Merging a block format leaves the number of blocks alone, so this handler does not set
    // itself off again. It holds its own copy of the format because it outlives the constructor,
    // and having the editor as context ends the connection with it.
    connect(m_editor->document(), &QTextDocument::blockCountChanged, m_editor, [this, block] {
        QTextCursor all(m_editor->document());
        all.select(QTextCursor::Document);
        all.mergeBlockFormat(block);
    });
    layout->addWidget(m_editor);
    setMinimumHeight(CorvaneSpacing::pixels(minimumHeight, scale));
}

QString OutlinedTextEditor::text() const
{
    return m_editor->toPlainText();
}

void OutlinedTextEditor::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = CorvanePalette::color(ColorRole::secondaryText, *this);
    outline.setAlphaF(float(outlineOpacity));
    painter.setPen(QPen(outline, 1));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half a pixel so that the 1-pixel pen covers whole pixels: at a width of 200 the
    // outline runs from 0.5 to 199.5 and is not cut off at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
}

namespace {

// Takes the full width from its layout and leaves the inset unpainted on both sides: 300 wide with
// an inset of 16 paints 268 pixels from x = 16. When the insets exceed the width, the line shrinks
// to nothing instead of going negative.
class InsetDivider final : public QWidget {
public:
    InsetDivider(int inset, QWidget *parent) : QWidget(parent), m_inset(inset) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(m_inset, 0, std::max(0, width() - 2 * m_inset), 1),
                         CorvanePalette::color(ColorRole::separator, *this));
    }

private:
    int m_inset;
};

} // namespace

QWidget *insetDivider(int inset, QWidget *parent)
{
    return new InsetDivider(inset, parent);
}

TextLabel *titleLabel(const QString &text, double points, double scale, QWidget *parent)
{
    auto *label = new TextLabel(text, TextStyle::body, ColorRole::primaryText, scale, parent);
    // Set after construction, since it replaces the body font the label was built with.
    label->setFont(CorvaneType::systemFont(points, QFont::Bold, scale));
    return label;
}

ColorRole statusRole(GoalOverviewSummaries::StatusColour colour)
{
    using GoalOverviewSummaries::StatusColour;
    // Has no default case, so compilers that check enum switches can point out a colour added
    // later; the return after it covers values outside the enum.
    switch (colour) {
    case StatusColour::secondary:
        return ColorRole::secondaryText;
    case StatusColour::blue:
        return ColorRole::blue;
    case StatusColour::orange:
        return ColorRole::orange;
    case StatusColour::purple:
        return ColorRole::purple;
    case StatusColour::green:
        return ColorRole::green;
    case StatusColour::red:
        return ColorRole::red;
    }
    return ColorRole::secondaryText;
}

ColorRole statusRole(TaskStatus status)
{
    // Goes through the summaries' colour for the status, so the choice of colour per status stays
    // there and only the mapping to a palette role is here.
    return statusRole(GoalOverviewSummaries::colour(status));
}

QPushButton *borderedButton(const QString &text, double scale, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setFont(calloutFont(scale));
    // A minimum, not a fixed height, so a taller font can still enlarge the button.
    button->setMinimumHeight(CorvaneSpacing::pixels(smallButtonHeight, scale));
    const int side = CorvaneSpacing::pixels(smallButtonPadding, scale);
    button->setContentsMargins(side, 0, side, 0);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace corvane::goalView
