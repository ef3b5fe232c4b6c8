/*
 * Lays a card over a host widget and keeps its visibility, focus and fade in step. setPresented
 * flips m_presented, moves the focus and calls fadeTo; each step of the animation goes through
 * setPresentation, which sets the opacity of both the card and the backdrop. fadeEnded then looks
 * at m_presented again, and hides the overlay and drops the view only if it is still off. While
 * the overlay fades out, a picture stands in for the live card, and paintEvent draws it through
 * the same ModalCardEffect.
 */
#include "ui/widgets/InWindowCreationModal.h"

#include "ui/kit/CorvanePalette.h"

#include <QAccessible>
#include <QAbstractSpinBox>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// One pass of a box blur over rows (or columns) of an 8-bit alpha plane.
void boxBlur(std::vector<int> &plane, int width, int height, int radius, bool horizontal)
{
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    // The averages go to a separate line, because the sliding window still has to read the values
    // from before this pass.
    std::vector<int> line(static_cast<size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const auto at = [&](int i) -> int & {
            return horizontal ? plane[size_t(l) * size_t(width) + size_t(i)]
                              : plane[size_t(i) * size_t(width) + size_t(l)];
        };
        // The sum of the window around position 0. Cells beyond the plane count as zero, so the
        // shape thins out towards the edges.
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? at(i) : 0;
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = sum / (2 * radius + 1);
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            sum -= (leaving >= 0) ? at(leaving) : 0;
            sum += (entering < length) ? at(entering) : 0;
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[size_t(i)];
    }
}

// The card's shadow: its rounded shape in `color`, blurred, with `extent`
// pixels of room on every side. Three box passes come close to a gaussian.
QImage blurredShape(QSize shape, double radius, int extent, const QColor &color)
{
    // A shape of 300 by 200 with an extent of 24 gives an image of 348 by 248.
    const QSize size = shape + QSize(2 * extent, 2 * extent);
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The inner block ends this painter before the mask's pixels are read below.
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRoundedRect(QRectF(QPointF(extent, extent), QSizeF(shape)), radius, radius);
    }
    const int width = size.width();
    const int height = size.height();
    std::vector<int> plane(size_t(width) * size_t(height));
    // Copied row by row, since QImage pads its scan lines to four bytes while the plane is packed
    // without gaps.
    for (int y = 0; y < height; ++y) {
        const uchar *row = mask.constScanLine(y);
        for (int x = 0; x < width; ++x)
            plane[size_t(y) * size_t(width) + size_t(x)] = row[x];
    }
    // Three passes of radius r spread the shape by 3 * r pixels. An extent of 24 gives r = 6 and a
    // spread of 18, which stays inside the room around the shape, so the image's edge does not cut
    // the shadow off.
    const int passRadius = std::max(1, int(std::lround(extent / 4.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(plane, width, height, passRadius, true);
        boxBlur(plane, width, height, passRadius, false);
    }
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<QRgb *>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The format is premultiplied, so the colour channels are scaled by the same alpha as
            // the pixel. At an opacity of 0.22 a fully covered pixel gets alpha 56.
            const double a = color.alphaF() * plane[size_t(y) * size_t(width) + size_t(x)] / 255.0;
            row[x] = qRgba(int(color.red() * a), int(color.green() * a), int(color.blue() * a), int(255 * a));
        }
    }
    return shadow;
}

// Assistive tools read the overlay as a dialog.
QAccessibleInterface *modalAccessibleFactory(const QString &className, QObject *object)
{
    // Null tells Qt that this factory does not handle the object, so that it can go on to others.
    // The widget check also has to come before the static_cast below.
    if (!object || !object->isWidgetType()
        || className != QLatin1String(InWindowCreationModal::staticMetaObject.className()))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Dialog);
}

void installAccessibleFactory()
{
    // A local static runs its initializer once, so the factory is installed with the first overlay
    // and not again for later ones.
    static const bool installed = [] {
        QAccessible::installFactory(modalAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Visible means shown together with all ancestors, so nothing in the card qualifies until the
// overlay itself is shown; callers must show it first. A widget with a focus proxy is passed over
// because setFocus on it would land on the proxy instead.
bool takesTabFocus(const QWidget &widget)
{
    return widget.isVisible() && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus)
        && !widget.focusProxy();
}

// A control that takes what the user types or picks, as opposed to a button.
bool isField(const QWidget &widget)
{
    // Read-only editors do not count, so the first focus does not go to a box that ignores typing.
    // A combo box counts whether it is editable or not.
    if (const auto *line = qobject_cast<const QLineEdit *>(&widget))
        return !line->isReadOnly();
    if (const auto *text = qobject_cast<const QTextEdit *>(&widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(&widget))
        return !plain->isReadOnly();
    if (const auto *spin = qobject_cast<const QAbstractSpinBox *>(&widget))
        return !spin->isReadOnly();
    return qobject_cast<const QComboBox *>(&widget) != nullptr;
}

} // namespace

const QColor InWindowCreationModal::shadowColor = QColor(Qt::black);

// The card's background. A modal view that fills its own background hands
// that to the card instead: a view that filled itself would count as opaque,
// and the overlay would then leave the card's rounded corners unpainted.
class ModalCard final : public QWidget {
public:
    explicit ModalCard(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("modalCard"));
        auto *layout = new QVBoxLayout(this);
        // Without margins the view reaches the card's edges, so the rounded corners are cut from
        // the view itself.
        layout->setContentsMargins(0, 0, 0, 0);
    }

    void setView(QWidget *view)
    {
        m_view = view;
        // Read before the fill is switched off below, as the view no longer tells afterwards. A
        // null view resets the flag.
        m_paintsViewBackground = view && view->autoFillBackground();
        if (m_paintsViewBackground)
            view->setAutoFillBackground(false);
        // The layout makes the card the view's parent. The previous view is not taken out here;
        // setModal hides it and has it deleted.
        if (view)
            layout()->addWidget(view);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // m_view turns null when the view is deleted, and the card then falls back to its own
        // colour.
        if (m_paintsViewBackground && m_view)
            painter.fillRect(rect(), m_view->palette().brush(m_view->backgroundRole()));
        else
            painter.fillRect(rect(), CorvanePalette::color(ColorRole::card, *this));
    }
    // Clicks on the card's own background stop at the card.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    QPointer<QWidget> m_view;
    bool m_paintsViewBackground = false;
};

// Draws the card with its shadow, clipped to its rounded shape with smooth
// edges, at the fade's opacity; one effect does all three, so nothing is
// nested. The overlay draws the card's last picture the same way while it
// leaves.
class ModalCardEffect final : public QGraphicsEffect {
public:
    explicit ModalCardEffect(QObject *parent) : QGraphicsEffect(parent) {}

    void setOpacity(double opacity)
    {
        if (m_opacity == opacity)
            return;
        m_opacity = opacity;
        update();
    }

    // Tells Qt how far the effect paints beyond the card; with the plain rectangle the shadow
    // would be cut off. For a card of 300 by 200 at the origin the result runs from -24 to 324
    // across and from -14 to 234 down.
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        const double extent = InWindowCreationModal::shadowBlurRadius;
        return rect.united(
            rect.translated(0, InWindowCreationModal::shadowOffsetY).adjusted(-extent, -extent, extent, extent));
    }

    // Serves both the live card, through draw, and the picture of a leaving one, through the
    // overlay's paintEvent. The shadow cache and m_outline are shared, so the picture keeps the
    // look the card had last.
    void paintCard(QPainter &painter, const QRectF &bounds, const QPixmap &content, double opacity)
    {
        if (opacity <= 0 || content.isNull())
            return;
        const int extent = int(InWindowCreationModal::shadowBlurRadius);
        const QSize shape = bounds.size().toSize();
        // Blurring is costly, so the shadow is kept until the card's size changes. A fade does not
        // need a new one, since the painter applies the opacity.
        if (m_shadow.isNull() || m_shadowShape != shape) {
            QColor color = InWindowCreationModal::shadowColor;
            color.setAlphaF(float(InWindowCreationModal::shadowOpacity));
            m_shadow = blurredShape(shape, InWindowCreationModal::cornerRadius, extent, color);
            m_shadowShape = shape;
        }
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        // The image carries `extent` pixels of room on every side, so it starts 24 to the left of
        // the card and, with the offset of 10, 14 above it.
        painter.drawImage(bounds.topLeft() + QPointF(-extent, InWindowCreationModal::shadowOffsetY - extent),
                          m_shadow);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A texture brush starts at the painter's origin, not at the shape it fills, so it is
        // moved to the card's corner. Filling a rounded rectangle with it gives antialiased
        // corners.
        QBrush brush(content);
        brush.setTransform(QTransform::fromTranslate(bounds.left(), bounds.top()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        const double radius = InWindowCreationModal::cornerRadius;
        painter.drawRoundedRect(bounds, radius, radius);
        // A hairline keeps the card's edge where the dimmed window is as dark
        // as the card (the dark scheme).
        if (m_outline.isValid()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(m_outline, 1));
            // Half a pixel inwards puts the one pixel line wholly inside the card, and the radius
            // shrinks by the same half to follow the curve.
            painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        }
        painter.restore();
    }

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        // NoPad leaves out the room for the shadow, so the pixmap has the card's own size.
        // paintCard takes the shape from that size and would otherwise draw the card too large.
        const QPixmap content = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        // The parent is the card. Its colour is read at each draw, so a change of palette reaches
        // the outline.
        if (const auto *card = qobject_cast<const QWidget *>(parent()))
            m_outline = CorvanePalette::color(ColorRole::separator, *card);
        paintCard(*painter, QRectF(QPointF(offset), QSizeF(content.deviceIndependentSize())), content, m_opacity);
    }

private:
    double m_opacity = 1;
    QColor m_outline;
    QImage m_shadow;
    QSize m_shadowShape;
};

InWindowCreationModal::InWindowCreationModal(bool isPresented, std::function<void()> onDismiss, QWidget *modal,
                                             QWidget &host)
    : QWidget(&host), m_host(&host), m_onDismiss(std::move(onDismiss))
{
    installAccessibleFactory();
    setObjectName(QStringLiteral("inWindowCreationModal"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::NoFocus);

    m_card = new ModalCard(this);
    m_cardEffect = new ModalCardEffect(m_card);
    m_card->setGraphicsEffect(m_cardEffect);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(cardMargin, cardMargin, cardMargin, cardMargin);
    layout->addWidget(m_card, 0, Qt::AlignCenter);

    m_fade = new QVariantAnimation(this);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPresentation(value.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, &InWindowCreationModal::fadeEnded);

    // Needs the card and its effect built above. m_presented is still false here, so setModal
    // leaves the focus alone; that waits until the overlay is visible.
    setModal(modal);
    setGeometry(host.rect());
    host.installEventFilter(this);

    m_presented = isPresented;
    setAttribute(Qt::WA_TransparentForMouseEvents, !isPresented);
    // The first state is set directly, without a fade.
    setPresentation(isPresented ? 1 : 0);
    setVisible(isPresented);
    if (isPresented) {
        if (QWidget *focused = QApplication::focusWidget(); focused && !isAncestorOf(focused))
            m_focusBefore = focused;
        raise();
        focusFirstControl();
    }
}

InWindowCreationModal::~InWindowCreationModal()
{
    if (m_host)
        m_host->removeEventFilter(this);
    // Covers an overlay deleted while shown: the window keeps the attribute otherwise, as
    // restoreFocus has not run.
    if (m_markedKeyboardFocus && window())
        window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
}

QWidget *InWindowCreationModal::card() const
{
    return m_card;
}

void InWindowCreationModal::setOnDismiss(std::function<void()> onDismiss)
{
    m_onDismiss = std::move(onDismiss);
}

void InWindowCreationModal::setModal(QWidget *modal)
{
    // Without this check, passing the current view again would hide it and have it deleted.
    if (modal == m_modal)
        return;
    if (m_modal) {
        // Hidden at once, because deleteLater keeps the view alive until control is back in the
        // event loop.
        m_modal->hide();
        m_modal->deleteLater();
    }
    m_modal = modal;
    m_card->setView(modal);
    m_card->setVisible(modal != nullptr);
    if (!modal)
        return;
    modal->show();
    // The overlay is what gets announced as the dialog, so it borrows the view's name, or its
    // window title if it has none.
    setAccessibleName(modal->accessibleName().isEmpty() ? modal->windowTitle() : modal->accessibleName());
    if (m_presented)
        focusFirstControl();
}

void InWindowCreationModal::setPresented(bool presented)
{
    if (m_presented == presented)
        return;
    // Must change before fadeTo: with a zero duration fadeEnded runs inside that call and decides
    // by this flag whether to hide.
    m_presented = presented;
    // A leaving overlay lets clicks through at once; the fade is only a picture.
    setAttribute(Qt::WA_TransparentForMouseEvents, !presented);
    if (presented) {
        if (QWidget *focused = QApplication::focusWidget(); focused && focused != this && !isAncestorOf(focused))
            m_focusBefore = focused;
        setGeometry(m_host ? m_host->rect() : geometry());
        // When the overlay is shown again in the middle of its fade, the live card takes over from
        // the picture; its view is still there, as fadeEnded has not run.
        m_leavingCard = QPixmap();
        m_card->setVisible(m_modal != nullptr);
        show();
        raise();
        focusFirstControl();
    } else {
        // Comes before the card is hidden, since Qt moves the focus on by itself when the widget
        // holding it is hidden.
        restoreFocus();
        if (m_fadeDuration.count() > 0 && m_card->isVisible()) {
            // Live, the card's opaque parts (a text editor) would not fade.
            m_cardEffect->setEnabled(false);
            // Taken with the effect off, so the picture is the bare card. paintCard adds the
            // shadow, corners and opacity, which would otherwise be applied twice.
            m_leavingCard = m_card->grab();
            m_cardEffect->setEnabled(true);
            m_leavingGeometry = m_card->geometry();
            m_card->hide();
        }
    }
    fadeTo(presented ? 1 : 0);
}

void InWindowCreationModal::setFadeDuration(std::chrono::milliseconds duration)
{
    m_fadeDuration = duration;
    // Only a switch to zero touches a running fade; a new positive duration counts from the next
    // fadeTo.
    if (duration.count() <= 0 && m_fade->state() == QAbstractAnimation::Running)
        fadeTo(m_fade->endValue().toDouble());
}

void InWindowCreationModal::setPresentation(double presentation)
{
    m_presentation = presentation;
    m_cardEffect->setOpacity(presentation);
    // Repaints the backdrop and, while leaving, the card's picture; the live card is repainted by
    // its effect.
    update();
}

void InWindowCreationModal::fadeTo(double target)
{
    // Stopping short of the end emits no finished signal, so fadeEnded does not run for the fade
    // given up here.
    m_fade->stop();
    if (m_fadeDuration.count() <= 0) {
        setPresentation(target);
        fadeEnded();
        return;
    }
    // Starts from the value now on screen, so turning round does not jump: shown again at 0.4, the
    // overlay goes from 0.4 to 1, over the full duration.
    m_fade->setStartValue(m_presentation);
    m_fade->setEndValue(target);
    m_fade->setDuration(int(m_fadeDuration.count()));
    m_fade->start();
}

void InWindowCreationModal::fadeEnded()
{
    // A fade in ends here too, with nothing to take down.
    if (m_presented)
        return;
    hide();
    m_leavingCard = QPixmap();
    // The presentation's own state goes with it; deleted later, as the view
    // may be inside the handler that closed the overlay.
    setModal(nullptr);
}

void InWindowCreationModal::focusFirstControl()
{
    // The first field, so that typing at once fills it (and Space never
    // presses a header's Cancel); without one, the first control.
    QWidget *firstControl = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at the
    // card, and widgets outside the card are skipped.
    for (QWidget *widget = m_card->nextInFocusChain(); widget && widget != m_card;
         widget = widget->nextInFocusChain()) {
        if (!m_card->isAncestorOf(widget) || !takesTabFocus(*widget))
            continue;
        if (isField(*widget)) {
            widget->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (!firstControl)
            firstControl = widget;
    }
    if (!firstControl) {
        // The overlay takes the focus itself, so that Escape still reaches keyPressEvent. The
        // NoFocus policy stops only Tab and clicks, not a direct setFocus.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    // The style rings a focused button only after a keyboard focus change;
    // a card that starts on one is such a change, for as long as it is shown.
    if (QWidget *shown = window(); shown && !shown->testAttribute(Qt::WA_KeyboardFocusChange)) {
        shown->setAttribute(Qt::WA_KeyboardFocusChange);
        // Set only if the attribute was off before, so that restoreFocus does not clear one that
        // came from the user's own keyboard use.
        m_markedKeyboardFocus = true;
    }
    firstControl->setFocus(Qt::OtherFocusReason);
}

void InWindowCreationModal::restoreFocus()
{
    if (m_markedKeyboardFocus) {
        m_markedKeyboardFocus = false;
        if (QWidget *shown = window())
            shown->setAttribute(Qt::WA_KeyboardFocusChange, false);
    }
    const QWidget *focused = QApplication::focusWidget();
    // The focus has already gone to something outside the overlay, and is not pulled back.
    if (focused && focused != this && !isAncestorOf(focused))
        return;
    if (m_focusBefore)
        m_focusBefore->setFocus(Qt::OtherFocusReason);
    else
        clearFocus();
}

bool InWindowCreationModal::eventFilter(QObject *watched, QEvent *event)
{
    // A new child is placed above its siblings, hence the raise. The event is then passed on, so
    // the host still handles it.
    if (watched == m_host) {
        if (event->type() == QEvent::Resize)
            setGeometry(m_host->rect());
        else if (event->type() == QEvent::ChildAdded && m_presented)
            raise();
    }
    return QWidget::eventFilter(watched, event);
}

bool InWindowCreationModal::focusNextPrevChild(bool next)
{
    // QWidget hands Tab from a child up to its parents, which is how a Tab pressed in the card
    // arrives here. A leaving overlay no longer holds it.
    if (!m_presented)
        return QWidget::focusNextPrevChild(next);
    // Tab stays inside the card while the overlay is shown.
    QWidget *start = QApplication::focusWidget();
    if (!start || !isAncestorOf(start))
        start = m_card;
    QWidget *widget = start;
    // The start widget is tested last, once the ring is closed, so a lone control keeps the focus.
    do {
        widget = next ? widget->nextInFocusChain() : widget->previousInFocusChain();
        if (m_card->isAncestorOf(widget) && takesTabFocus(*widget)) {
            widget->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (widget && widget != start);
    // Reports Tab as handled even when no control was found; false would let the focus move on
    // outside the card.
    return true;
}

void InWindowCreationModal::paintEvent(QPaintEvent *)
{
    QColor backdrop = shadowColor;
    // The dimming follows the fade: at a presentation of 0.5 the alpha is 0.09.
    backdrop.setAlphaF(float(backdropOpacity * m_presentation));
    QPainter painter(this);
    painter.fillRect(rect(), backdrop);
    if (!m_leavingCard.isNull())
        m_cardEffect->paintCard(painter, QRectF(m_leavingGeometry), m_leavingCard, m_presentation);
}

void InWindowCreationModal::keyPressEvent(QKeyEvent *event)
{
    if (m_presented && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        // A held Escape is swallowed, so one press calls the callback once.
        if (event->isAutoRepeat())
            return;
        // The callback usually hides this overlay; it may also delete it.
        const std::function<void()> onDismiss = m_onDismiss;
        // Called through the local copy, which stays valid if the overlay is deleted meanwhile;
        // nothing after the call may touch a member.
        if (onDismiss)
            onDismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The backdrop takes every click and does nothing with it.
void InWindowCreationModal::mousePressEvent(QMouseEvent *event)
{
    // Accepting is what keeps the event from going on to the parent, which is the host; QWidget's
    // own handler would ignore it.
    event->accept();
}

void InWindowCreationModal::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void InWindowCreationModal::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}

void InWindowCreationModal::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}

void InWindowCreationModal::wheelEvent(QWheelEvent *event)
{
    // Keeps a wheel turn over the backdrop from scrolling the host underneath.
    event->accept();
}

void InWindowCreationModal::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
}

// Nothing dropped on the backdrop reaches the host.
void InWindowCreationModal::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

} // namespace corvane
