#pragma once

#include <QTimer>
#include <QWidget>

namespace corvane {

// A small indeterminate progress indicator: twelve spokes fading round, in
// the secondary text colour. It turns only while it is visible.
class Spinner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Spinner)

public:
    // The small control size, in points.
    static constexpr int smallSize = 16;

    explicit Spinner(int diameter = smallSize, QWidget *parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_diameter;
    int m_step = 0;
};

} // namespace corvane
