#pragma once

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/TextButton.h"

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

// The sheet's links, "Remove" and "View resolution": a text button never
// shorter than a button of the visual language.
class ShipTogetherTextButton final : public TextButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShipTogetherTextButton)

public:
    ShipTogetherTextButton(const QString &text, ColorRole role, const QFont &font, double scale,
                           QWidget *parent = nullptr);
};

} // namespace corvane
