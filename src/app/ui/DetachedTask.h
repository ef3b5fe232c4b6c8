#pragma once

#include <QCoro/QCoroTask>

namespace corvane {

// Runs a task of the model that no view awaits: the view that started it
// may be gone when it ends, so it touches no view. Whatever it throws is
// logged under `what`, never lost.
void startDetached(QCoro::Task<void> task, const char *what);

} // namespace corvane
