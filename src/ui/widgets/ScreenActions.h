#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// What a screen shows when an action it started has failed, or none when
// it succeeded: the action awaited, and whatever it throws worded by
// NativeActionMessageMapper with the screen's fallback sentence. Nothing
// escapes, so an action that a click started and nobody awaits ends here.
QCoro::Task<std::optional<QString>> actionFailure(QCoro::Task<void> action, QString fallback);

// The model's coroutine, called only while the model exists: work that a
// screen starts and leaves to run must not reach a model that has gone.
template <typename Model, typename... Params, typename... Args>
QCoro::Task<void> whileAlive(QPointer<Model> model, QCoro::Task<void> (Model::*call)(Params...), Args... args)
{
    if (model)
        co_await (model.data()->*call)(std::move(args)...);
}

} // namespace corvane
