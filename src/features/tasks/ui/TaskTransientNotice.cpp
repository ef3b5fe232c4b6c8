/*
 * Shows a message with a checkmark in a centred capsule and asks to be dismissed after a delay.
 * Showing the widget starts a detached coroutine; hiding or destroying it cancels the wait, and a
 * new message while visible restarts it. The notice does not hide itself: it emits
 * dismissRequested and leaves the rest to the receiver.
 */
#include "TaskTransientNotice.h"

#include "platform/DetachedTask.h"
#include "platform/Error.h"
#include "platform/SystemLog.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/ElidedLabel.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

const Logger &noticeLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("tasks-screen"));
    return instance;
}

// Fixed, not scaled.
constexpr int horizontalPadding = 14;
constexpr int verticalPadding = 10;
constexpr int shadowBlur = 8;
constexpr int shadowOffset = 3;
constexpr double shadowOpacity = 0.12;
// The capsule's fill lets a little of what lies under it through.
constexpr double materialOpacity = 0.94;
constexpr double borderOpacity = 0.7;

constexpr double calloutPoints = 12;
constexpr double symbolPoints = 14;
constexpr double symbolSpacing = 6;

} // namespace

TaskTransientNotice::TaskTransientNotice(QString message, Sleeper sleeper, QWidget *parent)
    : QWidget(parent), m_message(std::move(message)), m_sleeper(std::move(sleeper))
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setScale(1.0);
    setAccessibleName(m_message);
}

TaskTransientNotice::~TaskTransientNotice()
{
    cancelWait();
}

QMargins TaskTransientNotice::shadowMargins()
{
    // The shadow reaches 8 pixels out and is moved down by 3, so it needs 5 above and 11 below.
    return QMargins(shadowBlur, shadowBlur - shadowOffset, shadowBlur, shadowBlur + shadowOffset);
}

void TaskTransientNotice::setScale(double scale)
{
    m_scale = scale;
    m_font = CorvaneType::systemFont(calloutPoints, QFont::Medium, scale);
    setFont(m_font);
    updateGeometry();
    update();
}

void TaskTransientNotice::setMessage(QString message)
{
    if (m_message == message)
        return;
    m_message = std::move(message);
    // Outdates the fence of a wait already under way, so that it cannot dismiss the new message.
    m_generation.advance();
    m_dismissed = false;
    setAccessibleName(m_message);
    updateGeometry();
    update();
    // A new message gets the full time on screen.
    if (isVisible()) {
        // The old wait has to be cancelled first, because startWait replaces the token needed to
        // do so.
        cancelWait();
        startWait();
    }
}

void TaskTransientNotice::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once dismissal was requested, showing the same message again starts no new wait; only a
    // different message resets the flag.
    if (!m_waiting && !m_dismissed)
        startWait();
}

void TaskTransientNotice::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    cancelWait();
}

void TaskTransientNotice::startWait()
{
    m_wait = CancellationToken::create();
    m_waiting = true;
    // The coroutine takes the fence, sleeper and token by value, so it does not depend on the
    // widget's members while it sleeps.
    startDetached(autoDismiss(this, Fence(this, m_generation), m_sleeper, m_wait),
                  QStringLiteral("transient notice dismissal"), noticeLogger());
}

void TaskTransientNotice::cancelWait()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    m_wait.cancel();
}

// The widget may be destroyed during the sleep, so notice must not be read before the fence has
// been checked; the order of the conditions after the await ensures that.
QCoro::Task<void> TaskTransientNotice::autoDismiss(TaskTransientNotice *notice, Fence fence, Sleeper sleeper,
                                                   CancellationToken token)
{
    const std::chrono::nanoseconds delay = autoDismissDelay;
    bool cancelled = false;
    try {
        co_await sleeper(delay, token);
    } catch (const CancellationError &) {
        cancelled = true;
    }
    // The notice may be gone, hidden, or showing a later message by now.
    if (cancelled || token.isCancelled() || !fence.holds() || notice->m_dismissed)
        co_return;
    // Both flags are set before the signal, since a receiver may hide or delete the notice at
    // once. A hide then finds no wait to cancel, and nothing touches notice afterwards.
    notice->m_waiting = false;
    notice->m_dismissed = true;
    Q_EMIT notice->dismissRequested();
}

QSize TaskTransientNotice::capsuleSize() const
{
    const QFontMetrics metrics(m_font);
    const int symbol = CorvaneSpacing::pixels(symbolPoints, m_scale);
    const int spacing = CorvaneSpacing::pixels(symbolSpacing, m_scale);
    // At scale 1 a text 100 wide gives 28 + 14 + 6 + 100 = 148.
    return QSize(2 * horizontalPadding + symbol + spacing + metrics.horizontalAdvance(m_message),
                 2 * verticalPadding + std::max(symbol, metrics.height()));
}

QRect TaskTransientNotice::capsuleRect() const
{
    // With too little room the capsule shrinks below its wanted size, and paintEvent elides the
    // text.
    const QRect room = rect().marginsRemoved(shadowMargins());
    QRect capsule(QPoint(0, 0), capsuleSize().boundedTo(room.size()));
    capsule.moveCenter(room.center());
    return capsule;
}

QSize TaskTransientNotice::sizeHint() const
{
    return capsuleSize().grownBy(shadowMargins());
}

QSize TaskTransientNotice::minimumSizeHint() const
{
    const int symbol = CorvaneSpacing::pixels(symbolPoints, m_scale);
    // Room for the symbol and the padding alone; the text may vanish completely.
    return QSize(2 * horizontalPadding + symbol, capsuleSize().height()).grownBy(shadowMargins());
}

void TaskTransientNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect capsule = capsuleRect();

    // A soft shadow: rings of faint black that add up towards the capsule,
    // moved down by the offset.
    painter.setPen(Qt::NoPen);
    // Eight layers of opacity r let (1 - r)^8 of the background through. For that to be 0.88, r is
    // about 0.016, so the full 0.12 is reached only next to the capsule.
    const double ringOpacity = 1.0 - std::pow(1.0 - shadowOpacity, 1.0 / shadowBlur);
    for (int ring = shadowBlur; ring >= 1; --ring) {
        const QRectF shape = QRectF(capsule.translated(0, shadowOffset)).adjusted(-ring, -ring, ring, ring);
        QColor shade(Qt::black);
        shade.setAlphaF(float(ringOpacity));
        painter.setBrush(shade);
        painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);
    }

    const QRectF shape = QRectF(capsule).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = CorvanePalette::color(ColorRole::card, *this);
    fill.setAlphaF(float(materialOpacity));
    QColor border = CorvanePalette::color(ColorRole::separator, *this);
    border.setAlphaF(float(borderOpacity));
    painter.setPen(QPen(border, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(shape, shape.height() / 2, shape.height() / 2);

    const QColor ink = CorvanePalette::color(ColorRole::primaryText, *this);
    const int symbol = CorvaneSpacing::pixels(symbolPoints, m_scale);
    const int spacing = CorvaneSpacing::pixels(symbolSpacing, m_scale);
    const int left = capsule.left() + horizontalPadding;
    // center() rounds down for even heights, hence the + 1: in a capsule 34 high from 0 it is 16,
    // and a symbol of 14 starts at 17 - 7 = 10, with 10 pixels above and below.
    painter.drawPixmap(left, capsule.center().y() + 1 - symbol / 2,
                       CorvaneIcons::pixmap(u"checkmark.circle.fill", symbol, ink, devicePixelRatioF()));
    // At the minimum width of 42 the text would get 28 - 34 = -6 pixels, which the max turns into
    // 0.
    const QRect textBox(left + symbol + spacing, capsule.top(),
                        std::max(0, capsule.right() + 1 - horizontalPadding - (left + symbol + spacing)),
                        capsule.height());
    painter.setFont(m_font);
    painter.setPen(ink);
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ElidedLabel::fitted(QFontMetrics(m_font), m_message, Qt::ElideRight, textBox.width()));
}

} // namespace corvane
