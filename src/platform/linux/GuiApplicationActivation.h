#pragma once

#include "platform/AppActivation.h"

namespace corvane {

// The application state of the running QGuiApplication: active while one of
// its windows has the focus. Needs the GUI application object, so it lives
// in the platform's GUI target; create it after that object.
class GuiApplicationActivation final : public AppActivation {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GuiApplicationActivation)

public:
    explicit GuiApplicationActivation(QObject *parent = nullptr);

    bool isActive() const override { return m_active; }

private:
    void update(bool active);

    bool m_active = false;
};

} // namespace corvane
