#pragma once

#include <mutex>
#include <type_traits>
#include <utility>

/// A value that several threads read and change: read whole as a copy, changed only through its
/// lock, so a reader never sees half of an update and two updates never lose each other's part.
/// Nothing may block (a round trip, a tool, a sleep) inside `update`.
template <typename T>
class Synchronized
{
public:
    Synchronized() = default;
    explicit Synchronized(T initial) : m_value(std::move(initial)) {}
    Synchronized(const Synchronized &) = delete;
    Synchronized &operator=(const Synchronized &) = delete;

    /// A copy of the whole value as one update left it.
    T snapshot() const
    {
        std::scoped_lock lock(m_mutex);
        return m_value;
    }

    /// Runs `change(value)` under the lock and returns what it returns.
    template <typename Change>
    auto update(Change &&change) -> std::invoke_result_t<Change, T &>
    {
        std::scoped_lock lock(m_mutex);
        return std::forward<Change>(change)(m_value);
    }

    /// Runs `read(value)` under the lock and returns what it returns (a part of the value).
    template <typename Read>
    auto read(Read &&read) const -> std::invoke_result_t<Read, const T &>
    {
        std::scoped_lock lock(m_mutex);
        return std::forward<Read>(read)(std::as_const(m_value));
    }

private:
    mutable std::mutex m_mutex;   // guards m_value only
    T m_value{};
};
