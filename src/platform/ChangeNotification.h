#pragma once

#include <QObject>

#include <utility>

namespace corvane {

// How a model tells its views that its state changed:
// - one coarse `changed()` signal that views repaint on;
// - a narrow signal only where a view reacts differently to that one change
//   (a selection it scrolls to, a notice that starts a timer);
// - a Q_PROPERTY only where something reads it through the meta-object.
// Every setter of published state goes through assign: it compares first,
// assigns and notifies only on a real change.

// Assigns when the value differs; says whether it did. For setters that
// batch their notification (mark dirty, emit once at the end).
template <typename T, typename U>
bool assign(T &field, U &&value)
{
    if (field == value)
        return false;
    field = std::forward<U>(value);
    return true;
}

// Assigns when the value differs and then emits the object's signal.
template <typename Object, typename T, typename U, typename Signal>
bool assign(Object *object, T &field, U &&value, Signal signal)
{
    if (!assign(field, std::forward<U>(value)))
        return false;
    Q_EMIT(object->*signal)();
    return true;
}

} // namespace corvane
