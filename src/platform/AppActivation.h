#pragma once

#include <QObject>

namespace corvane {

// Whether the application is the one the user is working in (its window has
// the focus), and when that changes. Lives on the main thread.
class AppActivation : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppActivation)

public:
    using QObject::QObject;

    virtual bool isActive() const = 0;

Q_SIGNALS:
    // Emitted on a real change only, with the new state.
    void activeChanged(bool active);
};

} // namespace corvane
