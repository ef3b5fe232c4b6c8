#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QWidget>

#include <optional>

namespace corvane {

// A rounded rectangle filled, outlined (1 pixel) or both in colour roles,
// each at an opacity; the children sit on it. The radius is in pixels, not
// scaled: the screens' cards, chips, fills and redacted lines. Main thread
// only.
class RoundedPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RoundedPanel)

public:
    RoundedPanel(std::optional<ColorRole> fill, double radius, QWidget *parent = nullptr);

    void setFill(std::optional<ColorRole> fill, double opacity = 1.0);
    void setStroke(std::optional<ColorRole> stroke, double opacity = 1.0);
    std::optional<ColorRole> fill() const { return m_fill; }
    double fillOpacity() const { return m_fillOpacity; }
    std::optional<ColorRole> stroke() const { return m_stroke; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ColorRole> m_fill;
    double m_fillOpacity = 1.0;
    std::optional<ColorRole> m_stroke;
    double m_strokeOpacity = 1.0;
    double m_radius;
};

} // namespace corvane
