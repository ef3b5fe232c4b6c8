#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace corvane {

// A small indeterminate progress indicator: twelve spokes fading round, in
// the primary text colour of its palette's scheme, or in a fixed colour where
// it sits on a fill of its own. It turns only while it is visible.
class Spinner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Spinner)

public:
    // The small control size, in points.
    static constexpr int smallSize = 16;

    explicit Spinner(int diameter = smallSize, QWidget *parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    // A fixed colour instead of the palette's; an invalid colour goes back
    // to the palette's.
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    QColor m_color;
    int m_diameter;
    int m_step = 0;
};

} // namespace corvane
