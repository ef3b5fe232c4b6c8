/*
 * Draws a round avatar of fixed size from either a picture or a fallback. The constructor resolves
 * the address and looks in the loader's cache; on a miss it starts load, a coroutine that runs on
 * by itself, stores the result in m_picture and asks for a repaint. paintEvent chooses by
 * m_picture alone: null means the fallback, so loading, failure and a missing address look the
 * same.
 */
#include "ui/widgets/MacAvatarView.h"

#include "ui/widgets/AvatarImageLoader.h"
#include "ui/widgets/AvatarInitials.h"
#include "platform/Settle.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// A factor on the secondary colour's own alpha, not a replacement for it: alpha 1.0 gives 0.14,
// alpha 0.5 gives 0.07.
constexpr double discOpacity = 0.14;

} // namespace

MacAvatarView::MacAvatarView(const std::optional<QString> &urlString, const QString &name, double size,
                             MacAvatarFallback fallback, QWidget *parent)
    : MacAvatarView(urlString, name, size, fallback, AvatarImageLoader::shared(), parent)
{
}

MacAvatarView::MacAvatarView(const std::optional<QString> &urlString, const QString &name, double size,
                             MacAvatarFallback fallback, AvatarImageLoader &loader, QWidget *parent)
    : QWidget(parent),
      m_urlString(urlString),
      m_name(name),
      m_size(size),
      m_fallback(fallback),
      m_address(AvatarImageLoader::loadableAddress(urlString)),
      m_initials(avatarInitials(name))
{
    setFixedSize(std::max(1, CorvaneSpacing::pixels(m_size)), std::max(1, CorvaneSpacing::pixels(m_size)));
    setAccessibleName(name);
    if (!m_address)
        return;
    // Asked before a download is started, so that a cached picture is there for the first paint
    // and the fallback does not flash.
    m_picture = loader.cachedPicture(*m_address);
    if (m_picture.isNull())
        load(QPointer<AvatarImageLoader>(&loader));
}

double MacAvatarView::initialsPointSize() const
{
    // The factor rules from about 19.6 points up: size 40 gives 18.4, while size 16 would give
    // 7.36 and is raised to 9.
    return std::max(0.46 * m_size, 9.0);
}

double MacAvatarView::profileSymbolPointSize() const
{
    return std::max(0.9 * m_size, 12.0);
}

QSize MacAvatarView::sizeHint() const
{
    return QSize(std::max(1, CorvaneSpacing::pixels(m_size)), std::max(1, CorvaneSpacing::pixels(m_size)));
}

QSize MacAvatarView::minimumSizeHint() const
{
    return sizeHint();
}

QCoro::Task<void> MacAvatarView::load(QPointer<AvatarImageLoader> loader)
{
    // Started and left to run: the view may be gone when the picture comes.
    const QPointer<MacAvatarView> self(this);
    // Copied into the coroutine's frame, since m_address goes with the view if that is destroyed
    // during the wait.
    const QUrl address = *m_address;
    m_loading = true;
    // A picture that could not be read is none.
    const Settled<QImage> loaded = co_await settle(loader->picture(address));
    const QImage picture = loaded.value().value_or(QImage());
    // Must come before members are used again: after the wait, this may dangle.
    if (!self)
        co_return;
    m_loading = false;
    m_picture = picture;
    update();
}

void MacAvatarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF frame(rect());
    QPainterPath circle;
    circle.addEllipse(frame);
    painter.setClipPath(circle);

    if (!m_picture.isNull()) {
        // Filled, keeping the picture's proportions; the circle cuts the rest.
        const QSizeF fitted = QSizeF(m_picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 picture in a 40 by 40 frame is scaled to 80 by 40 and placed at x = 20 - 40
        // = -20, so 20 pixels are cut from either side.
        const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.drawImage(target, m_picture);
        return;
    }

    const QColor secondary = CorvanePalette::color(ColorRole::secondaryText, *this);
    if (m_fallback == MacAvatarFallback::initials) {
        QColor disc = secondary;
        disc.setAlphaF(float(disc.alphaF() * discOpacity));
        painter.fillPath(circle, disc);
        painter.setFont(CorvaneType::systemFont(initialsPointSize(), QFont::DemiBold));
        painter.setPen(secondary);
        painter.drawText(frame, Qt::AlignCenter, m_initials);
        return;
    }
    const int symbolSide = std::max(1, CorvaneSpacing::pixels(profileSymbolPointSize()));
    const QPixmap symbol = CorvaneIcons::pixmap(profileSymbol, symbolSide, secondary, devicePixelRatioF());
    const QPointF corner = frame.center() - QPointF(symbolSide / 2.0, symbolSide / 2.0);
    painter.drawPixmap(corner, symbol);
}

} // namespace corvane
