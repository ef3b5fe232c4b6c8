#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane::screenTask {

// Runs a screen's action that nobody awaits (a button's, a refresh run's)
// to its end; what it throws goes to the log as the application model's
// detached work always has, named by `operation` ("GoalsView.delete").
void start(QCoro::Task<void> task, QString operation);

} // namespace corvane::screenTask
