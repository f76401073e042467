#pragma once

#include "remoteproxy.h"
#include "vsmdwkserverprotocol.h"
#include "wirevalue.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

/// How a remote operation's arguments reach a member of an area, and how its result goes back:
/// the table of operations binds each selector to a member, and these conversions stand in for
/// a hand-written adapter per operation.
///
/// Arguments (missing ones read as null): QVariant as it came; QString only from a text (else
/// empty); QVariantMap from a dictionary (else empty); RemoteProxyPtr from an object passed by
/// reference (else null). Results: nothing for void; QVariant as it is; an empty optional or
/// empty data as null; anything else as its QVariant.
///
/// bound<Op>() checks the member against the protocol's entry when it compiles: it takes as many
/// arguments as the operation carries, each of a type that the kind travelling there converts
/// to, and it answers nothing exactly when the operation answers nothing.
namespace OperationBinding {

template <typename T>
struct Argument;

template <>
struct Argument<QVariant>
{
    static QVariant from(const QVariant &value) { return value; }
};

template <>
struct Argument<QString>
{
    static QString from(const QVariant &value) { return textOf(value); }
};

template <>
struct Argument<QVariantMap>
{
    static QVariantMap from(const QVariant &value) { return value.toMap(); }
};

template <>
struct Argument<RemoteProxyPtr>
{
    static RemoteProxyPtr from(const QVariant &value) { return value.value<RemoteProxyPtr>(); }
};

template <typename T>
QVariant toWire(T &&value)
{
    using Plain = std::decay_t<T>;
    if constexpr (std::is_same_v<Plain, QVariant>) {
        return std::forward<T>(value);
    } else if constexpr (std::is_same_v<Plain, QByteArray>) {
        return value.isEmpty() ? QVariant() : QVariant(value);
    } else {
        return QVariant::fromValue(std::forward<T>(value));
    }
}

template <typename T>
QVariant toWire(std::optional<T> &&value)
{
    return value ? toWire(std::move(*value)) : QVariant();
}

template <typename T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

/// Calls `call` with the operation's arguments converted to `Args` and converts its result.
template <typename Result, typename... Args, typename Call, std::size_t... Index>
QVariant invoke(const Call &call, const QVariantList &arguments, std::index_sequence<Index...>)
{
    if constexpr (std::is_void_v<Result>) {
        call(Argument<Bare<Args>>::from(arguments.value(qsizetype(Index)))...);
        return QVariant();
    } else {
        return toWire(call(Argument<Bare<Args>>::from(arguments.value(qsizetype(Index)))...));
    }
}

using Body = std::function<QVariant(const QVariantList &arguments)>;

/// Whether a member's parameter of type T takes what travels as `kind`.
template <typename T>
constexpr bool takes(VSMDWKServerProtocol::Kind kind)
{
    using Kind = VSMDWKServerProtocol::Kind;
    using Plain = Bare<T>;
    if constexpr (std::is_same_v<Plain, QVariant>)
        return kind != Kind::None && kind != Kind::ConsoleObject;
    else if constexpr (std::is_same_v<Plain, QString>)
        return kind == Kind::Text || kind == Kind::UserName;
    else if constexpr (std::is_same_v<Plain, QVariantMap>)
        return kind == Kind::Map || kind == Kind::Settings;
    else if constexpr (std::is_same_v<Plain, RemoteProxyPtr>)
        return kind == Kind::ConsoleObject;
    else
        return false;
}

template <const auto &Op, typename Result, typename... Args>
constexpr void checkAgainstProtocol()
{
    static_assert(sizeof...(Args) == size_t(Op.argumentCount()), "the member takes another number of arguments than the operation carries");
    static_assert([] {
        size_t index = 0;
        return (takes<Args>(Op.arguments[index++]) && ...);
    }(), "a parameter of the member does not take the kind that travels in its place");
    static_assert(std::is_void_v<Result> == (Op.reply == VSMDWKServerProtocol::Kind::None),
                  "the member answers something exactly when the operation has a reply");
}

/// A body that calls `method` of `object` (kept alive by the body).
template <typename Object, typename Result, typename Class, typename... Args>
Body member(std::shared_ptr<Object> object, Result (Class::*method)(Args...))
{
    return [object = std::move(object), method](const QVariantList &arguments) {
        auto call = [&](auto &&...values) -> Result {
            return ((*object).*method)(std::forward<decltype(values)>(values)...);
        };
        return invoke<Result, Args...>(call, arguments, std::index_sequence_for<Args...>{});
    };
}

/// member() for the operation `Op`, checked against its entry in the protocol.
template <const auto &Op, typename Object, typename Result, typename Class, typename... Args>
Body bound(std::shared_ptr<Object> object, Result (Class::*method)(Args...))
{
    checkAgainstProtocol<Op, Result, Args...>();
    return member(std::move(object), method);
}

/// A body that calls a function that needs no object.
template <typename Result, typename... Args>
Body function(Result (*function)(Args...))
{
    return [function](const QVariantList &arguments) {
        auto call = [&](auto &&...values) -> Result { return function(std::forward<decltype(values)>(values)...); };
        return invoke<Result, Args...>(call, arguments, std::index_sequence_for<Args...>{});
    };
}

/// function() for the operation `Op`, checked against its entry in the protocol.
template <const auto &Op, typename Result, typename... Args>
Body bound(Result (*method)(Args...))
{
    checkAgainstProtocol<Op, Result, Args...>();
    return function(method);
}

} // namespace OperationBinding
