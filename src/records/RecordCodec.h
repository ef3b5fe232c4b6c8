#pragma once

// The record codec: every record the client and the service exchange
// declares its fields once, and the one decoder and encoder here apply the
// wire rules to all of them.
//
//     struct LabelDTO {
//         QString id;
//         QString name;
//         std::optional<QString> colour;
//
//         static constexpr auto jsonFields()
//         {
//             return std::tuple{json::required("id", &LabelDTO::id),
//                               json::required("name", &LabelDTO::name),
//                               json::optional("colour", &LabelDTO::colour)};
//         }
//         friend bool operator==(const LabelDTO &, const LabelDTO &) = default;
//     };
//
// Member types: QString (text), qint64 (integer), double (number), bool, a
// WireEnum, another record, or a QList of any of these; an optional field's
// member is a std::optional of one. The list names every member once, and no
// key twice, or the record does not build; a member the record keeps for
// itself, never on the wire, is named instead in
// `static constexpr auto jsonOmittedMembers() { return std::tuple{&LabelDTO::selected}; }`.
//
// Decoding: a required key must be present and not null; an optional key
// that is missing or null is absent; a value of the wrong JSON type (true is
// no integer, 1.5 neither), an integer outside 64 bits, a number beyond a
// double's range or a string outside an enumeration's wire values fails the
// whole reply with JSONDecodingError naming the key path
// ("tasks[3].status: unknown value \"blocked\""); unknown keys are skipped,
// whatever they hold. Encoding writes the declared keys in declared order and
// leaves absent optionals out; an enumeration value outside its table throws
// JSONEncodingError. A record with decoding rules of its own also declares
// `static T decodeJSON(const json::ObjectReader &)`; the declared fields then
// still drive encoding and hashing.
//
// JSONCodec<T> and JSONCodec<QList<T>> are provided for every record, so the
// REST client decodes replies into records directly; qHash(record, seed)
// covers every declared field.

#include "core/JSONCodec.h"
#include "records/WireEnum.h"
#include "records/private/JSONDocument.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace corvane {

namespace json {

namespace detail {

template <typename T>
inline constexpr bool isOptional = false;
template <typename T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <typename T>
inline constexpr bool isList = false;
template <typename T>
inline constexpr bool isList<QList<T>> = true;

template <typename T>
inline constexpr bool alwaysFalse = false;

} // namespace detail

template <typename Record, typename Value>
struct RequiredField {
    std::string_view key;
    Value Record::*member;
};

template <typename Record, typename Value>
struct OptionalField {
    std::string_view key;
    std::optional<Value> Record::*member;
};

// A field whose key must be present and not null.
template <typename Record, typename Value>
constexpr RequiredField<Record, Value> required(std::string_view key, Value Record::*member)
{
    static_assert(!detail::isOptional<Value>, "a std::optional member is declared with json::optional");
    return {key, member};
}

// A field that is absent when its key is missing or null, and is not written
// while absent.
template <typename Record, typename Value>
constexpr OptionalField<Record, Value> optional(std::string_view key, std::optional<Value> Record::*member)
{
    return {key, member};
}

class ObjectReader;

} // namespace json

template <typename T>
concept JSONRecord = requires { T::jsonFields(); };

namespace json {

namespace detail {

template <typename T>
concept DecodesItself = requires(const ObjectReader &object) {
    { T::decodeJSON(object) } -> std::same_as<T>;
};

// Values are decoded in place, into the member or list slot they end up in,
// so that a record is never built twice.
template <typename T>
void decodeInto(T &target, const Element &element, const Path &path);

template <typename T>
void decodeRecordInto(T &record, const Element &element, const Path &path);

template <typename T>
void decodeListInto(T &items, const Element &element, const Path &path)
{
    if (element.kind != Kind::list)
        failType(path, "a list", element);
    items.clear();
    items.reserve(listSize(element));
    struct Context {
        T *items;
        const Path *path;
    } context{&items, &path};
    forEachElement(
        element,
        [](void *opaque, const Element &item, qsizetype index) {
            auto *state = static_cast<Context *>(opaque);
            const Path itemPath = state->path->at(index);
            decodeInto(state->items->emplaceBack(), item, itemPath);
        },
        &context);
}

template <typename T>
void decodeInto(T &target, const Element &element, const Path &path)
{
    if constexpr (std::is_same_v<T, QString>) {
        if (element.kind != Kind::text)
            failType(path, "text", element);
        target = makeText(element.text, path);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (element.kind != Kind::boolean)
            failType(path, "a Boolean", element);
        target = element.boolean;
    } else if constexpr (std::is_same_v<T, qint64>) {
        // An integer is written without a fraction or an exponent, so that no
        // value is rounded on its way in.
        if (element.kind == Kind::largeInteger)
            fail(path, QStringLiteral("integer out of the 64-bit range"));
        if (element.kind != Kind::integer)
            failType(path, "an integer", element);
        target = element.integer;
    } else if constexpr (std::is_same_v<T, double>) {
        if (element.kind == Kind::integer)
            target = double(element.integer);
        else if (element.kind == Kind::number)
            target = element.number;
        else if (element.kind == Kind::largeInteger && std::isfinite(element.number))
            target = element.number;
        else if (element.kind == Kind::largeInteger || element.kind == Kind::hugeNumber)
            fail(path, QStringLiteral("number beyond the range of a double"));
        else
            failType(path, "a number", element);
    } else if constexpr (WireEnum<T>) {
        if (element.kind != Kind::text)
            failType(path, "text", element);
        const std::optional<T> value =
            fromWireValue<T>(std::string_view(element.text.data, element.text.size));
        if (!value)
            failUnknownValue(path, element.text);
        target = *value;
    } else if constexpr (isList<T>) {
        decodeListInto(target, element, path);
    } else if constexpr (JSONRecord<T>) {
        decodeRecordInto(target, element, path);
    } else {
        static_assert(alwaysFalse<T>, "the record codec has no JSON form for this member type");
    }
}

template <typename T>
T decodeValue(const Element &element, const Path &path)
{
    T value{};
    decodeInto(value, element, path);
    return value;
}

template <typename Record, typename Value>
void decodeField(Record &record, const RequiredField<Record, Value> &field, const Element &element,
                 const Path &parent)
{
    const Path path = parent.child(field.key);
    if (element.kind == Kind::missing)
        failMissing(path);
    if (element.kind == Kind::null)
        failNull(path);
    decodeInto(record.*field.member, element, path);
}

template <typename Record, typename Value>
void decodeField(Record &record, const OptionalField<Record, Value> &field, const Element &element,
                 const Path &parent)
{
    if (element.kind == Kind::missing || element.kind == Kind::null)
        return;
    const Path path = parent.child(field.key);
    // Assigning a fresh value rather than calling emplace() keeps clang happy with
    // nested records whose members have default values.
    auto &slot = record.*field.member;
    slot = Value{};
    decodeInto(*slot, element, path);
}

template <typename Fields, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> keysOf(const Fields &fields, std::index_sequence<I...>)
{
    return {std::get<I>(fields).key...};
}

// The compile-time check that a record's field list covers its members, so
// that a member left off the list fails the build instead of silently never
// travelling. C++20 cannot list an aggregate's members, so they are counted:
// the record must be brace-initialisable from exactly as many values as its
// list names, each of one of the listed members' types.

template <typename MemberPointer>
struct PointedMember;
template <typename Record, typename Member>
struct PointedMember<Member Record::*> {
    using type = Member;
};

// Converts to any of `Listed` and nothing else, so that no member type's
// converting constructors are tried with a value they cannot take. Only
// named inside the checks below, never called. A list converts from a
// temporary only: QList<QString>'s constructor from one string converts a
// const value, and must then see the text conversion alone, not also the
// list's (a record with a text, a list of texts and an optional one).
template <typename... Listed>
struct ValueOfAListedType {
    template <typename U>
        requires((std::is_same_v<U, Listed> || ...) && !isList<U>)
    operator U() const
    {
        std::terminate();
    }
    template <typename U>
        requires((std::is_same_v<U, Listed> || ...) && isList<U>)
    operator U() &&
    {
        std::terminate();
    }
};

template <typename T, typename Probe, std::size_t... I>
constexpr bool initialisableWith(std::index_sequence<I...>)
{
    return requires { T{(void(I), Probe{})...}; };
}

// An empty initialiser fits a member of any type, and nothing past the last.
template <typename T, typename Probe, std::size_t... I>
constexpr bool hasMoreMembersThan(std::index_sequence<I...>)
{
    return requires { T{(void(I), Probe{})..., {}}; };
}

template <typename T>
constexpr auto omittedMembersOf()
{
    if constexpr (requires { T::jsonOmittedMembers(); })
        return T::jsonOmittedMembers();
    else
        return std::tuple<>{};
}

template <typename A, typename B>
constexpr bool sameMember(A a, B b)
{
    if constexpr (std::is_same_v<A, B>)
        return a == b;
    else
        return false;
}

template <std::size_t I, std::size_t J, typename Tuple>
constexpr bool distinctFromTheRest(const Tuple &members)
{
    if constexpr (J == std::tuple_size_v<Tuple>)
        return true;
    else
        return !sameMember(std::get<I>(members), std::get<J>(members)) && distinctFromTheRest<I, J + 1>(members);
}

template <std::size_t I = 0, typename Tuple>
constexpr bool membersAreDistinct(const Tuple &members)
{
    if constexpr (I == std::tuple_size_v<Tuple>)
        return true;
    else
        return distinctFromTheRest<I, I + 1>(members) && membersAreDistinct<I + 1>(members);
}

template <std::size_t N>
constexpr bool keysAreDistinct(const std::array<std::string_view, N> &keys)
{
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (keys[i] == keys[j])
                return false;
        }
    }
    return true;
}

template <typename T>
struct MemberCoverage {
    // Every member pointer of the field list, then the omitted ones.
    static constexpr auto members = std::tuple_cat(
        std::apply([](const auto &...field) { return std::tuple{field.member...}; }, T::jsonFields()),
        omittedMembersOf<T>());
    static constexpr std::size_t count = std::tuple_size_v<decltype(members)>;

    template <typename Tuple>
    struct ProbeFor;
    template <typename... Pointers>
    struct ProbeFor<std::tuple<Pointers...>> {
        using type = ValueOfAListedType<typename PointedMember<Pointers>::type...>;
    };
    using Probe = typename ProbeFor<std::remove_cv_t<decltype(members)>>::type;

    static constexpr bool distinct = membersAreDistinct(members);
    static constexpr bool covered = initialisableWith<T, Probe>(std::make_index_sequence<count>{})
        && !hasMoreMembersThan<T, Probe>(std::make_index_sequence<count>{});
};

// True when the record's field list, with its omitted members, names each of
// its members exactly once.
template <typename T>
constexpr bool fieldListCoversMembers()
{
    return std::is_aggregate_v<T> && MemberCoverage<T>::distinct && MemberCoverage<T>::covered;
}

template <typename T>
struct FieldTable {
    static constexpr auto fields = T::jsonFields();
    static constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
    static constexpr std::array<std::string_view, count> keys = keysOf(fields, std::make_index_sequence<count>{});

    static_assert(keysAreDistinct(keys), "a record's jsonFields() names a key twice");
    static_assert(fieldListCoversMembers<T>(),
                  "a record's jsonFields() must name each of its members once; a member that never travels "
                  "is named in jsonOmittedMembers()");
};

} // namespace detail

// The object of a record that decodes itself: reads its keys by the same
// rules as the generic decoder, with the same key paths in failures.
class ObjectReader final {
public:
    ObjectReader(const detail::Element &object, const detail::Path &path) : m_object(object), m_path(path)
    {
        if (object.kind != detail::Kind::object)
            detail::failType(path, "an object", object);
    }

    template <typename T>
    T required(std::string_view key) const
    {
        const detail::Path path = m_path.child(key);
        const detail::Element element = detail::findField(m_object, key);
        if (element.kind == detail::Kind::missing)
            detail::failMissing(path);
        if (element.kind == detail::Kind::null)
            detail::failNull(path);
        return detail::decodeValue<T>(element, path);
    }

    template <typename T>
    std::optional<T> optional(std::string_view key) const
    {
        const detail::Element element = detail::findField(m_object, key);
        if (element.kind == detail::Kind::missing || element.kind == detail::Kind::null)
            return std::nullopt;
        const detail::Path path = m_path.child(key);
        return detail::decodeValue<T>(element, path);
    }

private:
    const detail::Element &m_object;
    const detail::Path &m_path;
};

namespace detail {

template <typename T>
void decodeRecordInto(T &record, const Element &element, const Path &path)
{
    if constexpr (DecodesItself<T>) {
        record = T::decodeJSON(ObjectReader(element, path));
    } else {
        using Table = FieldTable<T>;
        static_assert(Table::count > 0, "a record declares at least one field");
        std::array<Element, Table::count> values;
        collectFields(element, Table::keys.data(), Table::count, values.data(), path);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (decodeField(record, std::get<I>(Table::fields), values[I], path), ...);
        }(std::make_index_sequence<Table::count>{});
    }
}

template <typename T>
void encodeValue(Writer &writer, const T &value)
{
    if constexpr (std::is_same_v<T, QString>) {
        writer.text(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_same_v<T, qint64>) {
        writer.integer(value);
    } else if constexpr (std::is_same_v<T, double>) {
        writer.number(value);
    } else if constexpr (WireEnum<T>) {
        for (const WireCase<T> &entry : wireCases(T{})) {
            if (entry.value == value) {
                writer.text(entry.wire);
                return;
            }
        }
        failUnknownCase(static_cast<long long>(value));
    } else if constexpr (isList<T>) {
        writer.beginList();
        for (const auto &item : value)
            encodeValue(writer, item);
        writer.endList();
    } else if constexpr (JSONRecord<T>) {
        writer.beginObject();
        std::apply(
            [&](const auto &...field) {
                (
                    [&] {
                        const auto &member = value.*field.member;
                        if constexpr (isOptional<std::remove_cvref_t<decltype(member)>>) {
                            if (!member)
                                return;
                            writer.key(field.key);
                            encodeValue(writer, *member);
                        } else {
                            writer.key(field.key);
                            encodeValue(writer, member);
                        }
                    }(),
                    ...);
            },
            FieldTable<T>::fields);
        writer.endObject();
    } else {
        static_assert(alwaysFalse<T>, "the record codec has no JSON form for this member type");
    }
}

inline size_t combineHash(size_t seed, size_t value) noexcept
{
    return seed ^ (value + size_t(0x9e3779b97f4a7c15ULL) + (seed << 6) + (seed >> 2));
}

template <typename T>
size_t hashValue(const T &value, size_t seed) noexcept
{
    if constexpr (std::is_same_v<T, bool>) {
        return combineHash(seed, value ? 1 : 2);
    } else if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, qint64> || std::is_same_v<T, double>) {
        return combineHash(seed, ::qHash(value, 0));
    } else if constexpr (WireEnum<T>) {
        return combineHash(seed, ::qHash(static_cast<std::underlying_type_t<T>>(value), 0));
    } else if constexpr (isOptional<T>) {
        return value ? hashValue(*value, combineHash(seed, 1)) : combineHash(seed, 0);
    } else if constexpr (isList<T>) {
        size_t hash = combineHash(seed, size_t(value.size()));
        for (const auto &item : value)
            hash = hashValue(item, hash);
        return hash;
    } else if constexpr (JSONRecord<T>) {
        size_t hash = seed;
        std::apply([&](const auto &...field) { ((hash = hashValue(value.*field.member, hash)), ...); },
                   FieldTable<T>::fields);
        return hash;
    } else {
        static_assert(alwaysFalse<T>, "the record codec has no JSON form for this member type");
    }
}

} // namespace detail

// A whole reply body as one value: a record, or a list of records.
template <typename T>
T decode(QByteArrayView data)
{
    const detail::ParsedDocument document(data);
    const detail::Path root;
    return detail::decodeValue<T>(document.root(), root);
}

// The same for a body with `replyPadding` zero bytes after its end, as
// APIClient reads them: parsed where it lies.
template <typename T>
T decodeReply(const QByteArray &zeroPadded)
{
    const detail::ParsedDocument document(zeroPadded, true);
    const detail::Path root;
    return detail::decodeValue<T>(document.root(), root);
}

template <typename T>
QByteArray encode(const T &value)
{
    detail::Writer writer;
    detail::encodeValue(writer, value);
    return writer.take();
}

} // namespace json

template <JSONRecord T>
struct JSONCodec<T> {
    static T decode(QByteArrayView data) { return json::decode<T>(data); }
    static T decodeReply(const QByteArray &zeroPadded) { return json::decodeReply<T>(zeroPadded); }
    static QByteArray encode(const T &value) { return json::encode(value); }
};

template <JSONRecord T>
struct JSONCodec<QList<T>> {
    static QList<T> decode(QByteArrayView data) { return json::decode<QList<T>>(data); }
    static QList<T> decodeReply(const QByteArray &zeroPadded) { return json::decodeReply<QList<T>>(zeroPadded); }
    static QByteArray encode(const QList<T> &value) { return json::encode(value); }
};

template <JSONRecord T>
size_t qHash(const T &value, size_t seed) noexcept
{
    return json::detail::hashValue(value, seed);
}

} // namespace corvane
