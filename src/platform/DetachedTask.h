#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace corvane {

class Logger;

// Runs a task that nobody awaits to its end. Whatever it throws is written
// to `log` as "detached-task-failed operation=<operation>", the error's
// description kept private (it may carry what the service said). The task
// must not touch anything that can be gone when it resumes.
void startDetached(QCoro::Task<void> task, QString operation, const Logger &log);

} // namespace corvane
