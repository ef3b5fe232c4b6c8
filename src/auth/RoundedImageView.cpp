/*
 * Keeps the image at the size it was given and fits it to the widget at each paint.
 */
#include "auth/RoundedImageView.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

RoundedImageView::RoundedImageView(QImage image, int side, double cornerRadius, QWidget *parent)
    : QWidget(parent), m_image(std::move(image)), m_cornerRadius(cornerRadius)
{
    setFixedSize(side, side);
}

void RoundedImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    painter.setClipPath(clip);
    // A 200 by 100 image in a square of 40 becomes 40 by 20 and is drawn 10 pixels down.
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), m_image);
}

} // namespace corvane
