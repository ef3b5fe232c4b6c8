/*
 * Implements the hand-painted controls of the sign-in form: a text field, an action button and a
 * link button, with a shared helper for rounded panels. The field paints the panel and lays a
 * frameless line edit over it, so it must watch that input's focus to know when to repaint. The
 * action button keeps a look and a few flags; its setters change them and ask for a repaint, and
 * the paint code derives colours and positions from them afresh. Spinner and eye are child widgets
 * placed by hand on resize.
 */
#include "auth/AuthenticationFields.h"

#include "auth/AuthenticationPalette.h"
#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"
#include "ui/kit/TextLabel.h"

#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

namespace {

using namespace AuthenticationMetrics;

constexpr double focusedBorderWidth = 1.2;
constexpr double borderWidth = 1.0;
constexpr double dimmedOpacity = 0.55;
// A disabled plain button draws its label at this share of its opacity.
constexpr double disabledLabelOpacity = 0.5;
constexpr int markSpacing = 8;
constexpr int eyeSymbolSize = 16;
// Room around a link's title for its focus ring, and the padding and corners
// of the bordered look.
constexpr int linkPadding = 4;
constexpr int borderedHorizontalPadding = 8;
constexpr int borderedVerticalPadding = 3;
constexpr double borderedCornerRadius = 5;
// QLineEdit keeps two pixels of its own on each side of the text.
constexpr int lineEditInnerMargin = 2;

// The keypad's Enter carries KeypadModifier, so that one is masked out before the test. Any other
// modifier fails it: Shift+Return is left to the line edit.
bool isReturnKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

QPainterPath roundedShape(const QRectF &rect)
{
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    return shape;
}

// The rounded shape filled, with a border of `width` drawn inside it.
void paintRoundedPanel(QPainter &painter, const QRectF &bounds, const QColor &fill, const QColor &border, double width)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(roundedShape(bounds));
    // A pen is centred on its path, so the border is moved in by half its width: at 1.2 the path
    // lies 0.6 inside and the stroke's outer edge meets the bounds.
    const double inset = width / 2;
    painter.setPen(QPen(border, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(roundedShape(bounds.adjusted(inset, inset, -inset, -inset)));
}

// The password field's show and hide control: a symbol in the secondary
// colour, centred in a 28-point square. It takes no focus, so a click
// leaves the focus where the field puts it.
class EyeButton final : public QAbstractButton {
public:
    explicit EyeButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("passwordVisibilityButton"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(eyeButtonSize, eyeButtonSize);
    }

    void setSymbol(const QString &symbol)
    {
        m_symbol = symbol;
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor color = AuthenticationPalette::secondaryText;
        if (isDown())
            color = AuthenticationPalette::primaryText;
        const QPixmap pixmap = CorvaneIcons::pixmap(m_symbol, eyeSymbolSize, color, devicePixelRatioF());
        const int offset = (eyeButtonSize - eyeSymbolSize) / 2;
        painter.drawPixmap(offset, offset, pixmap);
    }

private:
    QString m_symbol;
};

const QString eyeSymbol = QStringLiteral("eye");
const QString eyeSlashSymbol = QStringLiteral("eye.slash");

} // namespace

QImage authenticationGitHubMark(const QColor &color)
{
    // Drawn at twice the size, so it stays sharp on a high-density screen.
    static QHash<QRgb, QImage> marks;
    // Keyed by the colour's 8-bit RGBA value, so colours that round to the same value share one
    // image. Entries are never removed; the copies returned share their pixels with the cached
    // one.
    const auto found = marks.constFind(color.rgba());
    if (found != marks.constEnd())
        return *found;
    const QImage mark = CorvaneArtwork::gitHubMark(markSize * 2, color);
    marks.insert(color.rgba(), mark);
    return mark;
}

// ---- AuthenticationLineEdit

AuthenticationLineEdit::AuthenticationLineEdit(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
}

bool AuthenticationLineEdit::event(QEvent *event)
{
    // Claimed before the window's shortcuts see it, so the default action
    // does not take Return away from the field.
    if (event->type() == QEvent::ShortcutOverride && isReturnKey(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent() below turns into the signal.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void AuthenticationLineEdit::keyPressEvent(QKeyEvent *event)
{
    // QLineEdit's own key handling is skipped here, so its returnPressed() is not emitted for
    // these keys; listeners need returnKeyPressed().
    if (isReturnKey(event)) {
        event->accept();
        Q_EMIT returnKeyPressed();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---- AuthenticationTextField

AuthenticationTextField::AuthenticationTextField(Kind kind, const QString &placeholder, const QString &accessibleName,
                                                 QWidget *parent)
    : QWidget(parent), m_kind(kind), m_input(new AuthenticationLineEdit(this))
{
    setMinimumHeight(controlHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(m_input);

    m_input->setFont(CorvaneType::systemFont(fieldFontSize));
    m_input->setPlaceholderText(placeholder);
    m_input->setAccessibleName(accessibleName);
    QPalette colors = m_input->palette();
    // Disabled is set too, so a disabled field keeps the same colours. The transparent base lets
    // the panel painted by this widget show through.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colors.setColor(group, QPalette::Base, Qt::transparent);
        colors.setColor(group, QPalette::Text, AuthenticationPalette::primaryText);
        colors.setColor(group, QPalette::PlaceholderText, AuthenticationPalette::secondaryText);
        colors.setColor(group, QPalette::Highlight, AuthenticationPalette::accent);
        colors.setColor(group, QPalette::HighlightedText, AuthenticationPalette::accentForeground);
    }
    m_input->setPalette(colors);
    // Gives a left margin of 10 - 2 = 8 and, for a password, a right one of 36 - 2 = 34, so long
    // text stops short of the eye, which takes 28 + 7 = 35 points from the field's edge.
    const int trailing = kind == Kind::password ? passwordTrailingPadding : fieldPadding;
    m_input->setTextMargins(fieldPadding - lineEditInnerMargin, 0, trailing - lineEditInnerMargin, 0);
    m_input->installEventFilter(this);

    if (kind == Kind::email) {
        m_input->setObjectName(QStringLiteral("emailInput"));
        m_input->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    } else {
        m_input->setObjectName(QStringLiteral("passwordInput"));
        m_input->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
        // Created after the input, so it stacks above it and receives the clicks in the area they
        // share. m_eye must be set before setTextVisible(), which uses it to show the first
        // symbol.
        auto *eye = new EyeButton(this);
        m_eye = eye;
        connect(eye, &QAbstractButton::clicked, this, &AuthenticationTextField::eyeClicked);
        setTextVisible(false);
    }
}

void AuthenticationTextField::setTextVisible(bool visible)
{
    // The e-mail field has no eye, so going on would use a null pointer.
    if (m_kind != Kind::password)
        return;
    // The same input changes its echo, so its text, cursor and focus stay.
    m_input->setEchoMode(visible ? QLineEdit::Normal : QLineEdit::Password);
    // The cast holds because the constructor stores nothing but an EyeButton in m_eye.
    auto *eye = static_cast<EyeButton *>(m_eye);
    eye->setSymbol(visible ? eyeSlashSymbol : eyeSymbol);
    const QString help = visible ? QStringLiteral("Hide password") : QStringLiteral("Show password");
    eye->setToolTip(plainTextToolTip(help));
    eye->setAccessibleName(help);
}

QSize AuthenticationTextField::sizeHint() const
{
    return QSize(240, std::max(controlHeight, m_input->sizeHint().height()));
}

QSize AuthenticationTextField::minimumSizeHint() const
{
    return QSize(eyeButtonSize * 3, controlHeight);
}

bool AuthenticationTextField::eventFilter(QObject *watched, QEvent *event)
{
    // The border depends on the input's focus, but a focus change does not by itself repaint this
    // widget. The event is watched, not consumed, so the input still handles it.
    if (watched == m_input && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void AuthenticationTextField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool focused = m_input->hasFocus();
    paintRoundedPanel(painter, QRectF(rect()), AuthenticationPalette::fieldBackground,
                      focused ? AuthenticationPalette::accent : AuthenticationPalette::border,
                      focused ? focusedBorderWidth : borderWidth);
}

void AuthenticationTextField::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_input->setGeometry(rect().adjusted(1, 1, -1, -1));
    // At 240 by 44 the eye lands at x = 240 - 7 - 28 = 205 and y = (44 - 28) / 2 = 8.
    if (m_eye)
        m_eye->move(width() - eyeButtonInset - eyeButtonSize, (height() - eyeButtonSize) / 2);
}

// ---- AuthenticationActionButton

AuthenticationActionButton::AuthenticationActionButton(Look look, const QString &text, const QFont &font,
                                                       QWidget *parent)
    : QPushButton(text, parent), m_look(look), m_spinner(new Spinner(Spinner::smallSize, this))
{
    setFont(font);
    // Focus comes by Tab and not by mouse, so a click does not take it from the field being typed
    // in.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMinimumHeight(controlHeight);
    m_spinner->setObjectName(QStringLiteral("busySpinner"));
    m_spinner->hide();
    setLook(look);
}

// There is no early return for an unchanged look: the constructor passes the look already stored,
// and the spinner still needs its first colour.
void AuthenticationActionButton::setLook(Look look)
{
    m_look = look;
    m_spinner->setColor(labelColor());
    update();
}

void AuthenticationActionButton::setShowsGitHubMark(bool shows)
{
    if (m_showsMark == shows)
        return;
    m_showsMark = shows;
    // The mark adds 25 points to sizeHint(), so the layout must measure again; the busy and dimmed
    // states leave the size alone and need only a repaint.
    updateGeometry();
    update();
}

void AuthenticationActionButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    m_spinner->setVisible(busy);
    placeSpinner();
    update();
}

void AuthenticationActionButton::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

double AuthenticationActionButton::contentOpacity() const
{
    return m_dimmed ? dimmedOpacity : 1.0;
}

QColor AuthenticationActionButton::labelColor() const
{
    return m_look == Look::accent ? AuthenticationPalette::accentForeground : AuthenticationPalette::primaryText;
}

QColor AuthenticationActionButton::fillColor() const
{
    switch (m_look) {
    case Look::provider:
        return AuthenticationPalette::providerButtonBackground;
    case Look::accent:
        return AuthenticationPalette::accent;
    case Look::secondary:
        return AuthenticationPalette::secondaryButtonBackground;
    }
    return AuthenticationPalette::secondaryButtonBackground;
}

QColor AuthenticationActionButton::borderColor() const
{
    return m_look == Look::accent ? AuthenticationPalette::accent : AuthenticationPalette::border;
}

QSize AuthenticationActionButton::sizeHint() const
{
    // For a title 100 wide with the mark: 100 + 40 + 25 = 165. The busy state is not considered,
    // so the button does not change size when the spinner replaces the title.
    const QFontMetrics metrics(font());
    int width = metrics.horizontalAdvance(text()) + 4 * fieldPadding;
    if (m_showsMark)
        width += markSize + markSpacing;
    return QSize(width, std::max(controlHeight, metrics.height() + 2 * fieldPadding));
}

QSize AuthenticationActionButton::minimumSizeHint() const
{
    return QSize(controlHeight, controlHeight);
}

void AuthenticationActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(contentOpacity());
    QColor fill = fillColor();
    // The accent is bright and is darkened while pressed; the other fills are nearly black, where
    // only lightening can be seen.
    if (isDown())
        fill = m_look == Look::accent ? fill.darker(112) : fill.lighter(135);
    // Keyboard focus shows as the accent border of the fields.
    const bool focusRing = hasFocus();
    paintRoundedPanel(painter, QRectF(rect()), fill, focusRing ? AuthenticationPalette::accent : borderColor(),
                      focusRing ? focusedBorderWidth : borderWidth);

    // The title keeps its place while busy; only the spinner shows.
    if (m_busy)
        return;
    // setOpacity() replaces the earlier value, so both factors are multiplied: a dimmed, disabled
    // button draws its label at 0.55 * 0.5 = 0.275. The panel is already painted and keeps its own
    // opacity; an accent label is not faded further.
    if (!isEnabled() && m_look != Look::accent)
        painter.setOpacity(contentOpacity() * disabledLabelOpacity);
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text());
    const int labelWidth = textWidth + (m_showsMark ? markSize + markSpacing : 0);
    // Mark and title are centred as one group: in a width of 200, a title of 80 with the mark
    // takes 105, so the mark starts at 47 and the title at 72.
    int x = (width() - labelWidth) / 2;
    if (m_showsMark) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(x, (height() - markSize) / 2, markSize, markSize),
                          authenticationGitHubMark(labelColor()));
        x += markSize + markSpacing;
    }
    painter.setPen(labelColor());
    painter.setFont(font());
    painter.drawText(QRect(x, 0, std::min(textWidth, width() - x), height()), Qt::AlignVCenter | Qt::AlignLeft,
                     metrics.elidedText(text(), Qt::ElideRight, width() - x));
}

void AuthenticationActionButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    placeSpinner();
}

// Runs on resize and on each busy change, since the spinner is in no layout.
void AuthenticationActionButton::placeSpinner()
{
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

// ---- AuthenticationLinkButton

AuthenticationLinkButton::AuthenticationLinkButton(Look look, const QString &text, const QFont &font,
                                                   const QColor &color, QWidget *parent)
    : QAbstractButton(parent), m_look(look), m_color(color)
{
    setText(text);
    setFont(font);
    setFocusPolicy(Qt::TabFocus);
    if (look == Look::link)
        setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize AuthenticationLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The padding counts on each side: a title of 60 by 16 takes 76 by 22 when bordered and 68 by
    // 20 as a link.
    const QSize padding = m_look == Look::bordered ? QSize(borderedHorizontalPadding, borderedVerticalPadding)
                                                   : QSize(linkPadding, linkPadding / 2);
    return QSize(metrics.horizontalAdvance(text()) + 2 * padding.width(), metrics.height() + 2 * padding.height());
}

void AuthenticationLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in, so the 1-point pen stays inside the widget instead of being cut at its
    // edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_look == Look::bordered) {
        QColor fill = AuthenticationPalette::secondaryButtonBackground;
        if (isDown())
            fill = fill.lighter(135);
        painter.setPen(QPen(hasFocus() ? AuthenticationPalette::accent : AuthenticationPalette::border, borderWidth));
        painter.setBrush(fill);
        painter.drawRoundedRect(bounds, borderedCornerRadius, borderedCornerRadius);
    } else if (hasFocus()) {
        painter.setPen(QPen(m_color, borderWidth));
        painter.drawRoundedRect(bounds, borderedCornerRadius, borderedCornerRadius);
    }
    QColor color = m_color;
    // The bordered look shows a press through its fill, so its title stays as it is.
    if (isDown() && m_look == Look::link)
        color = color.lighter(125);
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace corvane
