#pragma once

#include <QStringView>
#include <QWidget>

namespace corvane {

// The launch splash: the application's icon (or the "sparkles" symbol when
// the app has none), "Preparing Corvane…" and a small spinner, centred in
// the window's colours. It holds no state and calls nothing; the root view
// shows it while a session is restored or the workspace is prepared.
// Assistive technologies read it as one element, "Preparing Corvane".
// Fixed point sizes: the interface scale does not apply. Main thread only.
class AuthenticationSetupView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationSetupView)

public:
    static constexpr int iconSize = 44;
    static constexpr double iconCornerRadius = 11;
    static constexpr int symbolSize = 40;
    static constexpr int spacing = 14;
    static constexpr int padding = 40;
    static constexpr int minimumWidth = 680;
    static constexpr int minimumHeight = 540;

    static constexpr QStringView titleText = u"Preparing Corvane…";
    static constexpr QStringView accessibleLabel = u"Preparing Corvane";

    explicit AuthenticationSetupView(QWidget *parent = nullptr);

    // Whether the application's icon was found; the symbol shows otherwise.
    bool showsApplicationIcon() const { return m_showsApplicationIcon; }

private:
    bool m_showsApplicationIcon = false;
};

} // namespace corvane
