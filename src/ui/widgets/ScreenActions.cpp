/*
 * Turns an awaited action into an optional message: settle hands back the outcome as a value, so
 * success becomes nullopt and failure text.
 */
#include "ui/widgets/ScreenActions.h"

#include "core/NativeActionMessageMapper.h"
#include "platform/Settle.h"

namespace corvane {

QCoro::Task<std::optional<QString>> actionFailure(QCoro::Task<void> action, QString fallback)
{
    const Settled<void> outcome = co_await settle(std::move(action));
    if (outcome.ok())
        co_return std::nullopt;
    co_return NativeActionMessageMapper::message(outcome.failure(), fallback);
}

} // namespace corvane
