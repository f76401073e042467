#pragma once

#include <QString>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

/// An exception as the remote boundary caught it: its short identifying name (such as
/// "NSPortTimeoutException") and its reason, kept apart.
struct CaughtException
{
    QString name;
    QString reason;
};

/// Why an expected failure happened: a text for logs and users, and a number (an exit status,
/// an errno or a protocol code) for callers that tell failures apart. A failure the remote
/// boundary made of an exception also keeps that exception's name and reason apart.
struct Failure
{
    QString what;
    int code = 0;
    std::optional<CaughtException> exception;
};

/// A value or a Failure. Expected failures (bad input, a missing file, a refused peer) travel as
/// values; exceptions stay at the remote boundary.
template <typename T = void>
class [[nodiscard]] Result
{
public:
    template <typename U = T,
              std::enable_if_t<std::is_constructible_v<T, U &&>
                                   && !std::is_same_v<std::decay_t<U>, Failure>
                                   && !std::is_same_v<std::decay_t<U>, Result>,
                               int> = 0>
    Result(U &&value) : m_state(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    /// Only when ok().
    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    T valueOr(T fallback) const { return ok() ? value() : std::move(fallback); }

    /// Only when !ok().
    const Failure &failure() const { return std::get<1>(m_state); }
    QString errorText() const { return ok() ? QString() : failure().what; }

private:
    std::variant<T, Failure> m_state;
};

template <>
class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure.has_value(); }
    explicit operator bool() const { return ok(); }
    const Failure &failure() const { return *m_failure; }
    QString errorText() const { return ok() ? QString() : m_failure->what; }

private:
    std::optional<Failure> m_failure;
};
