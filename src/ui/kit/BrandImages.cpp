/*
 * Supplies the product logo, with its fallbacks, and the widgets that paint brand marks. The two
 * mark views only render artwork at twice their side and hand it to the base class, which keeps
 * the image and fits it to the widget on each paint.
 */
#include "ui/kit/BrandImages.h"

#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/CorvaneIcons.h"
#include "ui/kit/CorvanePalette.h"

#include <QGuiApplication>
#include <QPainter>

namespace corvane {

namespace {

// The installed logo, decoded on first use; null when there is none.
const QImage &bundledLogo()
{
    // A failed load is kept as well, so a file added later is not picked up until the next run.
    static const QImage logo(CorvaneArtwork::bundledLogoPath());
    return logo;
}

} // namespace

QImage applicationIconImage(int side)
{
    const QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull())
        return {};
    return icon.pixmap(side, side).toImage();
}

QImage corvaneLogoImage(int side, const QColor &symbolColor)
{
    // The ratio is kept, so a 200 by 100 logo asked for at 50 comes back as 50 by 25.
    if (!bundledLogo().isNull())
        return bundledLogo().scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage icon = applicationIconImage(side);
    if (!icon.isNull())
        return icon;
    return CorvaneIcons::pixmap(u"sparkles", side, symbolColor).toImage();
}

BrandMarkView::BrandMarkView(QImage artwork, int side, QStringView accessibleName, QWidget *parent)
    : QWidget(parent), m_artwork(std::move(artwork)), m_side(side)
{
    setAccessibleName(accessibleName.toString());
    setFixedSize(side, side);
}

void BrandMarkView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fitted to the widget and centred, so artwork that is not square leaves equal margins instead
    // of being stretched.
    const QSize fitted = m_artwork.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_artwork);
}

OpenAIChatGPTMarkView::OpenAIChatGPTMarkView(int side, QWidget *parent)
    : BrandMarkView(CorvaneArtwork::codexMark(side * 2), side, u"Codex", parent)
{
}

// The text colour is read once, here, so a later palette change does not recolour the mark.
GitHubMarkView::GitHubMarkView(int side, QWidget *parent)
    : BrandMarkView(CorvaneArtwork::gitHubMark(
                        side * 2, CorvanePalette::color(ColorRole::primaryText,
                                                        parent ? parent->palette() : QGuiApplication::palette())), side,
                    u"GitHub", parent)
{
}

} // namespace corvane
