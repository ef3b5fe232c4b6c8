#pragma once

#include <QWidget>

namespace corvane {

// The product logo (48 points, rounded by 12) beside "Corvane" in 18-point
// semibold: the head of the sign-in screen.
class AuthenticationBrandMark final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationBrandMark)

public:
    static constexpr int logoSize = 48;
    static constexpr double logoCornerRadius = 12;
    static constexpr int spacing = 10;
    static constexpr int nameSize = 18;

    explicit AuthenticationBrandMark(QWidget *parent = nullptr);
};

} // namespace corvane
