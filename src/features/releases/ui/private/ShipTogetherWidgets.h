#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QPushButton>
#include <QWidget>

namespace corvane {

// The included tasks' panel: the card colour behind its rows, with rounded
// corners of a fixed radius.
class ShipTogetherPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShipTogetherPanel)

public:
    explicit ShipTogetherPanel(double cornerRadius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_cornerRadius;
};

// A borderless button whose title is drawn in a colour role of the scheme it
// sits in: the sheet's links, "Remove" and "View resolution". Disabled, the
// title takes the tertiary colour.
class ShipTogetherTextButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShipTogetherTextButton)

public:
    ShipTogetherTextButton(const QString &text, ColorRole role, const QFont &font, double scale,
                           QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ColorRole m_role;
    int m_minimumHeight;
};

} // namespace corvane
