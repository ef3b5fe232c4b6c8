#pragma once

#include <QImage>
#include <QString>
#include <QStringView>
#include <QWidget>

namespace corvane {

// The product's logo in a square of `size` points with rounded corners,
// shown where the service's own agent stands in place of an avatar. The
// logo is the installation's CorvaneLogo.png, read when the view is built;
// when that file is missing or does not decode, the "sparkles" symbol shows
// with the same rounding.
class MacCorvaneIcon final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MacCorvaneIcon)

public:
    static constexpr QStringView fallbackSymbol = u"sparkles";
    static constexpr QStringView accessibleLabel = u"Corvane";

    explicit MacCorvaneIcon(double size, QWidget *parent = nullptr);
    // The logo read from `logoPath` instead of the installation's.
    MacCorvaneIcon(double size, const QString &logoPath, QWidget *parent = nullptr);

    double iconSize() const { return m_size; }
    bool showsLogo() const { return !m_logo.isNull(); }
    // max(0.28 × size, 4) points.
    double cornerRadius() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    QImage m_logo; // null: the symbol shows
};

} // namespace corvane
