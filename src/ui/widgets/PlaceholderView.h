#pragma once

#include <QWidget>

namespace corvane {

// A title and a one-paragraph explanation where a screen has nothing to
// show ("Projects" / "Projects are not configured."). Both are plain text in
// the secondary colour; the message wraps within 360 points, centred. It
// has no frame: its container places it.
class PlaceholderView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlaceholderView)

public:
    static constexpr int messageWidth = 360;

    PlaceholderView(const QString &title, const QString &message, double scale = 1.0, QWidget *parent = nullptr);
};

} // namespace corvane
