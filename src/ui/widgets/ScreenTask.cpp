#include "ui/widgets/ScreenTask.h"

#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

namespace corvane::screenTask {

namespace {

// The category the screens' detached work was logged under when it ran
// through the application model, kept so the log reads as before.
const Logger &screenTaskLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("app-model"));
    return instance;
}

} // namespace

void start(QCoro::Task<void> task, QString operation)
{
    corvane::startDetached(std::move(task), std::move(operation), screenTaskLogger());
}

} // namespace corvane::screenTask
