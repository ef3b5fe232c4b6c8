#pragma once

#include "platform/SharedTask.h"
#include "support/Await.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QTest>

#include <functional>
#include <memory>
#include <stdexcept>

namespace corvane::testing {

// A pane callback that runs until the test lets it end, and fails when told.
struct Gate {
    // Not a signal of QObject's own: QCoro would bind its private tag,
    // which Qt passes as a null pointer.
    detail::SharedTaskSignal object;
    int calls = 0;
    bool fails = false;
    void open() { Q_EMIT object.finished(); }
};

inline QCoro::Task<void> passThrough(std::shared_ptr<Gate> gate)
{
    ++gate->calls;
    co_await qCoro(&gate->object, &detail::SharedTaskSignal::finished);
    if (gate->fails)
        throw std::runtime_error("refused");
}

} // namespace corvane::testing
