#pragma once

#include <QImage>
#include <QWidget>

namespace corvane {

// An image scaled to fit a square, aspect ratio kept and centred, clipped
// to a rounded rectangle: the logo of the onboarding card and the icon of
// the launch splash. The image is given once and kept.
class RoundedImageView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundedImageView)

public:
    RoundedImageView(QImage image, int side, double cornerRadius, QWidget *parent = nullptr);

    const QImage &image() const { return m_image; }
    double cornerRadius() const { return m_cornerRadius; }

    QSize sizeHint() const override { return size(); }
    QSize minimumSizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    double m_cornerRadius;
};

} // namespace corvane
