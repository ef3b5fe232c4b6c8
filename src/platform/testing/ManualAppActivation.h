/*
 * Holds one flag that a test flips through setActive; activeChanged goes out only when assign
 * returns true, so code listening for the signal follows its answer.
 */
#pragma once

#include "platform/AppActivation.h"
#include "platform/ChangeNotification.h"

namespace corvane::testing {

// An activation state the test sets; starts inactive.
class ManualAppActivation final : public AppActivation {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManualAppActivation)

public:
    using AppActivation::AppActivation;

    bool isActive() const override { return m_active; }

    void setActive(bool active)
    {
        if (assign(m_active, active))
            Q_EMIT activeChanged(active);
    }

private:
    bool m_active = false;
};

} // namespace corvane::testing
