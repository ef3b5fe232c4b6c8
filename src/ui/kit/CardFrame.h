#pragma once

#include "ui/kit/CorvaneType.h"

#include <QFrame>

namespace corvane {

// A card: the card colour in a rounded rectangle of 8 points with a 1-pixel
// separator border, its contents inset by 12 to 16 points times the scale.
// Give it a layout of its own; the padding is its contents margins.
class CardFrame final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardFrame)

public:
    static constexpr double minimumPadding = 12;
    static constexpr double maximumPadding = 16;

    explicit CardFrame(double scale = 1.0, double padding = CorvaneSpacing::cardPadding, QWidget *parent = nullptr);

    // The padding in points before scaling, kept within 12 to 16.
    double padding() const { return m_padding; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_padding;
};

} // namespace corvane
