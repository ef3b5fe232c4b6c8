/*
 * Runs asynchronous changes keyed by kind and keeps the saving set and the error line that a view
 * reads back. start() marks the kind and launches the coroutine; finish() unmarks it, and both
 * notify the view.
 */
#include "ui/widgets/MenuChanges.h"
#include "ui/widgets/ScreenActions.h"

#include "platform/DetachedTask.h"
#include "platform/SystemLog.h"

namespace corvane {

namespace {

// Where a failure of the screen's detached work is written.
const Logger &screenLogger()
{
    static const Logger instance(QStringLiteral("com.corvane.Corvane"), QStringLiteral("record-detail"));
    return instance;
}

} // namespace

MenuChanges::MenuChanges(std::function<void()> changed, QObject &owner)
    : QObject(&owner), m_changed(std::move(changed))
{
}

MenuChanges::~MenuChanges() = default;

void MenuChanges::start(int kind, Change change, QString fallback, QString operation)
{
    if (m_saving.contains(kind))
        return;
    m_saving.insert(kind);
    m_error = std::nullopt;
    if (m_changed)
        m_changed();
    startDetached(run(QPointer(this), kind, std::move(change), std::move(fallback)), std::move(operation),
                  screenLogger());
}

QCoro::Task<void> MenuChanges::run(QPointer<MenuChanges> self, int kind, Change change, QString fallback)
{
    // Stays empty when the change succeeds or is null, which finish() treats as success.
    std::optional<QString> failure;
    if (change)
        failure = co_await actionFailure(change(), fallback);
    // The owner may have been destroyed during the await, so the object is reached only through
    // the guarded pointer.
    if (self)
        self->finish(kind, std::move(failure));
}

void MenuChanges::finish(int kind, std::optional<QString> failure)
{
    m_saving.remove(kind);
    // A success leaves the line alone, so another kind's failure stays visible.
    if (failure)
        m_error = std::move(failure);
    if (m_changed)
        m_changed();
}

} // namespace corvane
