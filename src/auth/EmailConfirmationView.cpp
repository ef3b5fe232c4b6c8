/*
 * Builds the confirmation card inside an AuthenticationShell and runs the resend cycle behind its
 * button. A click goes through resendEmail to the runResend coroutine, which waits for the model
 * and hands the outcome to finishResend. That sets a notice or an error, may start a cooldown, and
 * calls refresh to put the state on the widgets. The deadline in m_resendAvailableAt, read against
 * m_clock, decides when the button opens again, while m_tick just triggers redraws. The helper
 * classes above the view draw the card, its shadow, the address and the buttons, and compute the
 * heights their text needs.
 */
#include "auth/EmailConfirmationView.h"

#include "auth/AuthenticationPalette.h"
#include "auth/AuthenticationShell.h"
#include "core/NativeActionMessageMapper.h"
#include "platform/Error.h"
#include "platform/Settle.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/Spinner.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using namespace std::chrono_literals;

// The card's fill: the page seen through a light translucent material, as
// one opaque colour, so that the fixed dark look stays the same everywhere.
QColor materialFill()
{
    // A six percent veil mixed into the page background gives the fill its colour before painting,
    // so nothing behind the card, its shadow included, shows through.
    QColor veil = AuthenticationPalette::primaryText;
    veil.setAlphaF(0.06f);
    return CorvanePalette::composited(veil, AuthenticationPalette::background);
}

// Works on its own copy, so the shared palette colour passed in keeps its alpha. The alpha is a
// fraction from 0 to 1, as setAlphaF expects.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// The notice's green: the dark scheme's, since these screens are always dark.
QColor noticeGreen()
{
    return CorvanePalette::textColor(ColorRole::green, ColorScheme::dark);
}

// Plain text format keeps markup characters in a message from being interpreted, which matters for
// error sentences that come from outside this screen. Word wrap makes the label's height depend on
// its width, so the column has to be measured through heightForWidth. The colour goes to
// WindowText, the role a QLabel paints its text with.
QLabel *plainLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
    return label;
}

// The card: the material fill in a rounded rectangle, outlined in the
// primary colour at a tenth of its opacity.
class ConfirmationCard final : public QWidget {
public:
    explicit ConfirmationCard(QWidget *parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the one-pixel outline on the edge pixels. A card 100 wide
        // gets a path from 0.5 to 99.5, and the stroke then covers 0 to 100 instead of being half
        // cut off by the widget's bounds.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const double radius = EmailConfirmationView::cardCornerRadius;
        painter.setBrush(materialFill());
        painter.setPen(QPen(withAlpha(AuthenticationPalette::primaryText, 0.1), 1));
        painter.drawRoundedRect(shape, radius, radius);
    }
};

// The card's column. The shell centres the card, and a centred layout item
// asks for its height at the whole width of the page; the card is never
// wider than its column and wraps its lines there, so its height is measured
// at that width.
class CardLayout final : public QVBoxLayout {
public:
    explicit CardLayout(QWidget *card) : QVBoxLayout(card) {}

    int heightForWidth(int width) const override
    {
        const QWidget *card = parentWidget();
        const QMargins margins = contentsMargins();
        // A card without a maximum width of its own has Qt's very large default, so the offered
        // width wins in the min below. The clamp at zero covers a maximum smaller than the
        // margins, which would otherwise pass a negative width on.
        const int limit = card ? card->maximumWidth() - margins.left() - margins.right() : width;
        return QVBoxLayout::heightForWidth(std::min(width, std::max(0, limit)));
    }
};

// The card's soft shadow, drawn by a sibling just under it: the card itself
// cannot draw outside its own bounds. The blurred image is made once per
// card size, so the resend button's redraws cost nothing here.
class CardShadow final : public QWidget {
public:
    // The parent must also be the card's parent: geometry() is in parent coordinates and
    // stackUnder works between siblings. The event filter keeps the shadow in step with the card
    // afterwards, and the direct follow() covers the state the card is already in.
    CardShadow(QWidget *card, QWidget *parent) : QWidget(parent), m_card(card)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        card->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_card) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                follow();
                break;
            default:
                break;
            }
        }
        // The base class filter returns false, so the card still receives every event that is
        // watched here.
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        // The canvas is the card plus a fixed margin, so comparing canvas sizes is enough to
        // notice a resized card: 400 by 500 gives 448 by 548. A move keeps the image. The first
        // paint finds a null image and renders one.
        if (m_image.size() != size())
            m_image = render(size(), m_card->size());
        QPainter painter(this);
        painter.drawImage(0, 0, m_image);
    }

private:
    static constexpr int room = EmailConfirmationView::shadowRadius;

    // Places the shadow so that the shape drawn at (room, room) in the image lands shadowOffset
    // below the card. With a room of 24 and an offset of 12, the widget starts 12 above the card
    // and ends 36 below it, with 24 on either side. Those margins must match the ones render()
    // assumes.
    void follow()
    {
        setVisible(m_card->isVisible());
        const QRect card = m_card->geometry();
        setGeometry(card.adjusted(-room, -room + EmailConfirmationView::shadowOffset, room,
                                  room + EmailConfirmationView::shadowOffset));
        stackUnder(m_card);
    }

    // The card's shape in black at a tenth of full opacity, blurred by
    // three box passes each way (close to a Gaussian of the shadow radius).
    static QImage render(QSize canvas, QSize card)
    {
        QImage alpha(canvas, QImage::Format_Alpha8);
        alpha.fill(0);
        {
            // The inner block ends the painter before boxBlur reads and writes the same pixels
            // directly.
            QPainter painter(&alpha);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, 255));
            const double radius = EmailConfirmationView::cardCornerRadius;
            painter.drawRoundedRect(QRectF(QPointF(room, room), QSizeF(card)), radius, radius);
        }
        // Three passes of this radius spread the shape by three times its value. With a room of 24
        // each pass reaches 8 pixels, 24 in total, which just fits the margin around the card. A
        // larger pass would be cut off at the canvas edge. The lower bound of 1 keeps some blur
        // for a very small room.
        const int pass = std::max(1, room / 3);
        for (int i = 0; i < 3; ++i) {
            boxBlur(alpha, pass, true);
            boxBlur(alpha, pass, false);
        }
        // The target format is premultiplied, but black has zero in each colour channel whatever
        // its alpha, so writing the alpha alone is enough. A fully covered pixel goes from 255 to
        // 26.
        QImage shadow(canvas, QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        for (int y = 0; y < canvas.height(); ++y) {
            const uchar *source = alpha.constScanLine(y);
            auto *target = reinterpret_cast<QRgb *>(shadow.scanLine(y));
            for (int x = 0; x < canvas.width(); ++x)
                target[x] = qRgba(0, 0, 0, int(std::lround(source[x] * 0.1)));
        }
        return shadow;
    }

    // Averages each pixel with its neighbours along one direction, in place. It keeps a running
    // sum over a window of 2 * radius + 1 pixels, so the cost per pixel does not grow with the
    // radius. Pixels outside the image count as zero while the divisor stays the same, which makes
    // the shape fade out towards the border.
    static void boxBlur(QImage &image, int radius, bool horizontal)
    {
        const int width = image.width();
        const int height = image.height();
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        QList<int> line(length);
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> uchar & {
                return horizontal ? image.scanLine(l)[i] : image.scanLine(i)[l];
            };
            // The line is copied first because the results overwrite the image: the sum must keep
            // subtracting original values, not ones already blurred.
            for (int i = 0; i < length; ++i)
                line[i] = at(i);
            int sum = 0;
            for (int i = -radius; i <= radius; ++i)
                sum += (i >= 0 && i < length) ? line[i] : 0;
            for (int i = 0; i < length; ++i) {
                // With radius 8 the window holds 17 pixels, so a lone pixel of 170 becomes 10 in
                // each of the 17 positions that can see it. The average cannot exceed 255, so it
                // fits in a uchar.
                at(i) = uchar(sum / (2 * radius + 1));
                const int leaving = i - radius;
                const int entering = i + radius + 1;
                sum -= (leaving >= 0) ? line[leaving] : 0;
                sum += (entering < length) ? line[entering] : 0;
            }
        }
    }

    QWidget *m_card;
    QImage m_image;
};

// The address, selectable and copyable, centred, wrapping anywhere when it
// is longer than the card is wide; always plain text.
class SelectableAddress final : public QTextEdit {
public:
    SelectableAddress(const QString &address, const QFont &font, QWidget *parent) : QTextEdit(parent)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        setFont(font);
        document()->setDocumentMargin(0);
        QTextOption option = document()->defaultTextOption();
        option.setAlignment(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        document()->setDefaultTextOption(option);
        document()->setDefaultFont(font);
        setPlainText(address);
        QPalette colors = palette();
        // All three groups are set so that the address and its selection look the same when the
        // window loses focus or the edit is disabled.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colors.setColor(group, QPalette::Base, Qt::transparent);
            colors.setColor(group, QPalette::Text, AuthenticationPalette::primaryText);
            colors.setColor(group, QPalette::Highlight, withAlpha(AuthenticationPalette::accent, 0.45));
            colors.setColor(group, QPalette::HighlightedText, AuthenticationPalette::primaryText);
        }
        setPalette(colors);
        viewport()->setAutoFillBackground(false);
        viewport()->setCursor(Qt::IBeamCursor);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Makes the column ask heightForWidth for the edit's height. Without it a wrapped address
    // would get the height of its size hint, one line, and the rest would be hidden because both
    // scroll bars are off.
    bool hasHeightForWidth() const override { return true; }

    // Lays the text out in a scratch document, since setting a width on the live one would disturb
    // what is on screen. Margin, font and text option must match those set in the constructor, or
    // the measured height would not fit the wrapped text.
    int heightForWidth(int width) const override
    {
        QTextDocument measure;
        measure.setDocumentMargin(0);
        measure.setDefaultFont(font());
        measure.setDefaultTextOption(document()->defaultTextOption());
        measure.setPlainText(toPlainText());
        // QTextDocument takes a width of -1 as no limit at all, so a very narrow or negative width
        // is raised to 1 to keep the text wrapping.
        measure.setTextWidth(std::max(1, width - frameWidth() * 2));
        return int(std::ceil(measure.size().height())) + frameWidth() * 2;
    }

    // Asks for the whole address on one line, with 4 pixels to spare so that rounding does not
    // force a wrap. The column may give less, and heightForWidth then supplies the taller height.
    QSize sizeHint() const override
    {
        const int width = fontMetrics().horizontalAdvance(toPlainText()) + 4;
        return {width, heightForWidth(width)};
    }

    // A few characters wide and one line high, so a long address does not force the card wider and
    // wraps instead.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 4, fontMetrics().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTextEdit::resizeEvent(event);
        // Keeps the first line in view: the edit never scrolls.
        verticalScrollBar()->setValue(0);
    }
};

// The resend button in the bordered look of a standard button on the dark
// page: the secondary fill, a quiet border, the title in the primary text
// colour. While the send runs it shows only a small spinner.
class ResendButton final : public QAbstractButton {
public:
    explicit ResendButton(QWidget *parent) : QAbstractButton(parent)
    {
        setFont(CorvaneType::font(TextStyle::body));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        m_spinner = new Spinner(Spinner::smallSize, this);
        m_spinner->setColor(AuthenticationPalette::primaryText);
        m_spinner->hide();
    }

    Spinner *spinner() const { return m_spinner; }

    bool isBusy() const { return m_busy; }
    // The title stays set while busy; paintEvent just leaves it out. The size hint therefore does
    // not collapse when the spinner takes over.
    void setBusy(bool busy)
    {
        m_busy = busy;
        m_spinner->setVisible(busy);
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The minimum applies to the label before the padding. A title 90 wide still gives a
        // button of 140 + 2 * 8 = 156, so short titles share one width and a longer countdown
        // title widens the button.
        const int label = std::max(EmailConfirmationView::resendLabelMinimumWidth,
                                   metrics.horizontalAdvance(text()));
        const int height = std::max(EmailConfirmationView::resendLabelMinimumHeight, metrics.height());
        return {label + 2 * bezel, height + 2 * verticalBezel};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = AuthenticationPalette::secondaryButtonBackground;
        if (isDown())
            fill = fill.lighter(140);
        painter.setBrush(fill);
        const QColor edge = hasFocus() ? AuthenticationPalette::accent : AuthenticationPalette::border;
        painter.setPen(QPen(edge, hasFocus() ? 1.5 : 1));
        painter.drawRoundedRect(shape, cornerRadius, cornerRadius);
        // Fill and border are already drawn here, so a busy button keeps its shape around the
        // spinner, which is a child widget and paints itself.
        if (m_busy)
            return;
        painter.setPen(isEnabled() ? AuthenticationPalette::primaryText : AuthenticationPalette::secondaryText);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractButton::resizeEvent(event);
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }

    void changeEvent(QEvent *event) override
    {
        QAbstractButton::changeEvent(event);
        if (event->type() == QEvent::EnabledChange)
            update();
    }

private:
    static constexpr int bezel = 8;
    static constexpr int verticalBezel = 2;
    static constexpr double cornerRadius = 6;

    Spinner *m_spinner;
    bool m_busy = false;
};

// A borderless button drawn as a link: its title in the accent colour.
class ConfirmationLinkButton final : public QAbstractButton {
public:
    ConfirmationLinkButton(const QString &title, QWidget *parent) : QAbstractButton(parent)
    {
        setText(title);
        setFont(CorvaneType::font(TextStyle::body));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // The extra 4 pixels leave 2 on each side of the title for the focus outline.
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor ink = AuthenticationPalette::accent;
        if (isDown())
            ink = ink.darker(120);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(withAlpha(AuthenticationPalette::accent, 0.6), 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        }
    }
};

// Recognises a refusal by its wording, in any letter case, because the failure carries no code
// that is examined here. A refusal phrased differently counts as an ordinary failure and starts no
// cooldown. The searched words must stay in lower case to match the lowered text.
bool mentionsTooMany(const std::exception_ptr &failure)
{
    return describeError(failure).toLower().contains(u"too many");
}

} // namespace

// Builds the column from top to bottom, puts the card into the shell, adds the shadow and shows
// the first state. Both callbacks must be set, because they are called without a check and an
// empty std::function throws.
EmailConfirmationView::EmailConfirmationView(EmailConfirmationActions actions, QString email, MonotonicClock clock,
                                             QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)), m_email(std::move(email)), m_clock(std::move(clock))
{
    setObjectName(QStringLiteral("confirmation"));

    auto *card = new ConfirmationCard;
    card->setObjectName(QStringLiteral("confirmationCard"));
    auto *stack = new CardLayout(card);
    stack->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    stack->setSpacing(cardSpacing);

    auto *symbol = new QLabel(card);
    symbol->setObjectName(QStringLiteral("confirmationSymbol"));
    symbol->setPixmap(CorvaneIcons::pixmap(u"envelope.badge", symbolSize, AuthenticationPalette::accent,
                                           devicePixelRatioF()));
    symbol->setFixedSize(symbolSize, symbolSize);
    stack->addWidget(symbol, 0, Qt::AlignHCenter);

    auto *title = plainLabel(titleText.toString(), CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::title2),
                                                                          QFont::DemiBold),
                             AuthenticationPalette::primaryText, card);
    title->setObjectName(QStringLiteral("confirmationTitle"));
    stack->addWidget(title);

    auto *sentTo = plainLabel(sentToText.toString(), CorvaneType::font(TextStyle::body),
                              AuthenticationPalette::secondaryText, card);
    sentTo->setObjectName(QStringLiteral("confirmationSentTo"));
    stack->addWidget(sentTo);

    // Takes the address from m_email, as the email parameter has already been moved from.
    m_address = new SelectableAddress(m_email, CorvaneType::systemFont(CorvaneType::pointSize(TextStyle::body),
                                                                       QFont::Medium),
                                      card);
    m_address->setObjectName(QStringLiteral("confirmationAddress"));
    stack->addWidget(m_address);

    auto *instruction = plainLabel(instructionText.toString(), CorvaneType::font(TextStyle::body),
                                   AuthenticationPalette::secondaryText, card);
    instruction->setObjectName(QStringLiteral("confirmationInstruction"));
    stack->addWidget(instruction);

    m_notice = plainLabel(QString(), CorvaneType::font(TextStyle::callout), noticeGreen(), card);
    m_notice->setObjectName(QStringLiteral("confirmationNotice"));
    stack->addWidget(m_notice);

    m_error = plainLabel(QString(), CorvaneType::font(TextStyle::callout), AuthenticationPalette::error, card);
    m_error->setObjectName(QStringLiteral("confirmationError"));
    stack->addWidget(m_error);

    auto *resend = new ResendButton(card);
    resend->setObjectName(QStringLiteral("resendButton"));
    // Must remain a ResendButton: refreshResendButton casts it back with static_cast, which checks
    // nothing at run time.
    m_resendButton = resend;
    connect(resend, &QAbstractButton::clicked, this, &EmailConfirmationView::resendEmail);
    stack->addWidget(resend, 0, Qt::AlignHCenter);

    auto *links = new QHBoxLayout;
    links->setSpacing(linkSpacing);
    links->addStretch(1);
    auto *useAnother = new ConfirmationLinkButton(useAnotherEmailTitle.toString(), card);
    useAnother->setObjectName(QStringLiteral("useAnotherEmailButton"));
    auto *backToSignIn = new ConfirmationLinkButton(backToSignInTitle.toString(), card);
    backToSignIn->setObjectName(QStringLiteral("backToSignInButton"));
    // Both lead to the same place: the model's signed-out state, whose
    // sign-in screen starts empty.
    for (QAbstractButton *link : {static_cast<QAbstractButton *>(useAnother), static_cast<QAbstractButton *>(backToSignIn)}) {
        connect(link, &QAbstractButton::clicked, this, [this] { m_actions.returnToSignIn(); });
        links->addWidget(link, 0, Qt::AlignVCenter);
    }
    links->addStretch(1);
    stack->addLayout(links);

    m_shell = new AuthenticationShell(card, this);
    // Made after the shell has taken the card, because the shadow needs the card as a sibling to
    // stack itself beneath it. The page owns the shadow, so no pointer is kept.
    new CardShadow(card, m_shell->page());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);

    // Sets the interval without starting the timer; startCooldown does that, and
    // refreshResendButton stops it.
    m_tick.setInterval(1s);
    connect(&m_tick, &QTimer::timeout, this, &EmailConfirmationView::refreshResendButton);
    // Comes last because it writes to the labels and the button, which must all exist by now. It
    // also hides the empty notice and error so that they take no room in the column.
    refresh();
}

EmailConfirmationView::~EmailConfirmationView() = default;

int EmailConfirmationView::secondsUntilResend(TimePoint instant) const
{
    if (!m_resendAvailableAt)
        return 0;
    // A deadline that has passed stays in m_resendAvailableAt and simply gives a zero or negative
    // difference here, so nothing has to clear it when the cooldown ends.
    const std::chrono::nanoseconds left = *m_resendAvailableAt - instant;
    if (left <= 0ns)
        return 0;
    // Rounded up: 29.2 seconds left read as 30.
    const auto whole = std::chrono::ceil<std::chrono::seconds>(left).count();
    // The time left is above zero at this point, so the ceiling is at least 1. With 0.4 seconds
    // left the result is 1, and the button stays closed until the deadline is really reached.
    return whole < 1 ? 0 : int(whole);
}

// Starts one send at a time. The cooldown is not checked here: it holds because
// refreshResendButton keeps the button disabled, so a new caller would have to check
// secondsUntilResend itself.
void EmailConfirmationView::resendEmail()
{
    if (m_isSubmitting)
        return;
    // Set before the coroutine is called, since a QCoro task runs at once up to its first
    // suspension. If the request finished immediately, setting the flag afterwards would undo the
    // reset in finishResend and leave the button busy for good.
    m_isSubmitting = true;
    m_message.reset();
    m_errorMessage.reset();
    refresh();
    // The returned task is dropped on purpose: destroying a QCoro task does not cancel its
    // coroutine, so the send goes on by itself.
    runResend(QPointer<EmailConfirmationView>(this), m_actions.resendConfirmationEmail, m_email);
}

// Static, with its arguments by value, so that everything the coroutine needs lives in its own
// frame and not in a view that may be deleted during the wait. The callback's copy also keeps its
// captures alive until the send ends.
QCoro::Task<void> EmailConfirmationView::runResend(QPointer<EmailConfirmationView> view,
                                                   std::function<QCoro::Task<void>(QString)> resend, QString email)
{
    // A failed send arrives here as a value instead of an exception, and a null pointer means
    // success. That way both outcomes reach finishResend by the same path.
    const std::exception_ptr failure = (co_await settle(resend(std::move(email)))).failure();
    // The screen may have been replaced while the request ran.
    if (view)
        view->finishResend(failure);
}

// Because resendEmail cleared both sentences beforehand, setting one here leaves exactly one on
// screen. The cooldown counts from the answer, not from the click: a click at 0 seconds answered
// after 2 allows the next send at 32.
void EmailConfirmationView::finishResend(const std::exception_ptr &failure)
{
    if (!failure) {
        startCooldown();
        m_message = sentNotice.toString();
    } else {
        // Other failures start no cooldown, so the user can try again straight away.
        if (mentionsTooMany(failure))
            startCooldown();
        m_errorMessage = NativeActionMessageMapper::message(failure, resendFallback.toString());
    }
    // Must be cleared before refresh, which reads it; otherwise the button would stay disabled
    // with its spinner showing.
    m_isSubmitting = false;
    refresh();
}

// Does not redraw anything itself, so the caller must refresh afterwards. Starting a timer that
// already runs restarts its interval.
void EmailConfirmationView::startCooldown()
{
    m_resendAvailableAt = m_clock() + resendCooldown;
    m_tick.start();
}

// Needed after every change to the messages or to m_isSubmitting. The tick skips it and goes
// directly to refreshResendButton, because time passing changes nothing but the button.
void EmailConfirmationView::refresh()
{
    m_notice->setText(m_message.value_or(QString()));
    m_notice->setVisible(m_message.has_value());
    m_error->setText(m_errorMessage.value_or(QString()));
    m_error->setVisible(m_errorMessage.has_value());
    refreshResendButton();
}

// Derives title, spinner and enabled state afresh from the clock and m_isSubmitting, so it may be
// called at any moment and as often as wanted. With 29.2 seconds left it shows "Resend email in
// 30s", disabled. At the deadline it stops the timer and shows "Resend email", enabled. A late
// tick delays the redraw but does not lengthen the count.
void EmailConfirmationView::refreshResendButton()
{
    const int seconds = secondsUntilResend();
    if (seconds == 0)
        m_tick.stop();
    auto *button = static_cast<ResendButton *>(m_resendButton);
    button->setBusy(m_isSubmitting);
    const QString title = seconds > 0 ? resendCountdownPrefix.toString() + QString::number(seconds) + u's'
                                      : resendTitle.toString();
    button->setText(title);
    // While a send runs the title is not painted, so assistive tools are given the plain title
    // instead of a countdown.
    button->setAccessibleName(m_isSubmitting ? resendTitle.toString() : title);
    button->setEnabled(!m_isSubmitting && seconds == 0);
}

} // namespace corvane
