#pragma once

#include <QHashFunctions>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>
#include <type_traits>

namespace corvane {

// One case of an enumeration with the one string that stands for it on the
// wire.
template <typename E>
struct WireCase {
    E value;
    std::string_view wire;
};

// An enumeration that travels as a string. It declares its table beside
// itself, in declaration order, as a function found by argument-dependent
// lookup:
//
//     constexpr std::array<WireCase<TaskStatus>, 8> wireCases(TaskStatus) { return {{...}}; }
//
// Wire values are matched exactly: letter case counts and nothing is trimmed.
template <typename E>
concept WireEnum = std::is_enum_v<E> && requires { wireCases(E{}); };

template <WireEnum E>
QString wireValue(E value)
{
    for (const WireCase<E> &entry : wireCases(E{})) {
        if (entry.value == value)
            return QString::fromLatin1(entry.wire.data(), qsizetype(entry.wire.size()));
    }
    return {};
}

// The case whose wire value is exactly `text`, or none.
template <WireEnum E>
std::optional<E> fromWireValue(std::string_view utf8)
{
    for (const WireCase<E> &entry : wireCases(E{})) {
        if (entry.wire == utf8)
            return entry.value;
    }
    return std::nullopt;
}

template <WireEnum E>
std::optional<E> fromWireValue(QStringView text)
{
    for (const WireCase<E> &entry : wireCases(E{})) {
        if (text == QLatin1StringView(entry.wire.data(), qsizetype(entry.wire.size())))
            return entry.value;
    }
    return std::nullopt;
}

// Every case, in declaration order.
template <WireEnum E>
QList<E> allCases()
{
    QList<E> cases;
    for (const WireCase<E> &entry : wireCases(E{}))
        cases.append(entry.value);
    return cases;
}

template <WireEnum E>
size_t qHash(E value, size_t seed) noexcept
{
    return ::qHash(static_cast<std::underlying_type_t<E>>(value), seed);
}

} // namespace corvane
