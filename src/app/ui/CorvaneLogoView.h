#pragma once

#include <QImage>
#include <QStringView>
#include <QWidget>

namespace corvane {

// The product logo as a square tile with 6-point rounded corners: the
// installation's CorvaneLogo.png stretched to the tile, or the "sparkles"
// symbol when that file is missing or does not load as an image. The file
// is read when the view is built; nothing is shared between views.
class CorvaneLogoView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CorvaneLogoView)

public:
    static constexpr QStringView accessibleLabel = u"Corvane";
    static constexpr QStringView fallbackSymbol = u"sparkles";
    // Does not follow the size.
    static constexpr double cornerRadius = 6;

    // `size` is the side in points; the caller applies any interface scale.
    CorvaneLogoView(double size, const QString &logoPath, QWidget *parent = nullptr);

    // share/corvane/CorvaneLogo.png of the installation, or the file next
    // to the program in the build tree.
    static QString bundledLogoPath();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_logo; // null: the symbol is shown
    int m_side;
};

} // namespace corvane
