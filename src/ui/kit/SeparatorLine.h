#pragma once

#include <QWidget>

namespace corvane {

// A one-pixel line across its parent in the separator colour, resolved each
// time it paints, so it follows a change of look.
class SeparatorLine final : public QWidget {
public:
    explicit SeparatorLine(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace corvane
