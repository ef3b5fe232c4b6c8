/*
 * Draws the brand mark: a logo tile and the product name side by side in a row without margins.
 * The tile paints an image made once in its constructor, while the name is a plain-text label with
 * its own font and colour. Both are children of the mark, which deletes them.
 */
#include "auth/AuthenticationBrandMark.h"

#include "auth/AuthenticationPalette.h"
#include "ui/kit/BrandImages.h"
#include "ui/kit/CorvaneType.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

// The logo clipped to its rounded square.
class LogoTile final : public QWidget {
public:
    // Asks for the logo at twice the tile's size, 96 for 48, so it keeps its detail on a
    // high-density screen.
    explicit LogoTile(QWidget *parent)
        : QWidget(parent),
          m_image(corvaneLogoImage(AuthenticationBrandMark::logoSize * 2, AuthenticationPalette::accent))
    {
        setFixedSize(AuthenticationBrandMark::logoSize, AuthenticationBrandMark::logoSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), AuthenticationBrandMark::logoCornerRadius,
                            AuthenticationBrandMark::logoCornerRadius);
        painter.setClipPath(clip);
        // Fits the whole image inside the tile and centres it: an image of 96 by 48 becomes 48 by
        // 24 and is drawn 12 points from the top.
        const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted),
                          m_image);
    }

private:
    QImage m_image;
};

} // namespace

AuthenticationBrandMark::AuthenticationBrandMark(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("brandMark"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(new LogoTile(this), 0, Qt::AlignVCenter);
    auto *name = new QLabel(QStringLiteral("Corvane"), this);
    name->setObjectName(QStringLiteral("productName"));
    name->setTextFormat(Qt::PlainText);
    QFont font = CorvaneType::systemFont(nameSize, QFont::DemiBold);
    name->setFont(font);
    QPalette colors = name->palette();
    colors.setColor(QPalette::WindowText, AuthenticationPalette::primaryText);
    name->setPalette(colors);
    row->addWidget(name, 0, Qt::AlignVCenter);
}

} // namespace corvane
