#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <utility>

/// One value that several threads share, kept whole under one lock. Readers take a copy
/// (snapshot()) or look at it under the lock (withLock() on a const object); writers change it
/// in one step (withLock()), so no reader ever sees half an update, and an invariant that spans
/// fields holds at every moment another thread can look. A class keeps its shared fields in one
/// struct behind one of these instead of locking a mutex in each getter and setter.
///
/// Waiters block until the value satisfies a condition; every change through withLock() wakes
/// them. The function given to withLock() runs under the lock: it returns a value (never a
/// reference into the state), takes no other lock that may be held while this one is asked
/// for, calls no code of other classes, and does not wait.
template <typename T>
class Synchronized
{
public:
    Synchronized() = default;
    explicit Synchronized(T value) : m_value(std::move(value)) {}
    Synchronized(const Synchronized &) = delete;
    Synchronized &operator=(const Synchronized &) = delete;

    /// A copy of the whole value as it is now.
    T snapshot() const
    {
        std::scoped_lock lock(m_mutex);
        return m_value;
    }

    /// Calls `change` with the value under the lock and returns what it returns; waiters
    /// re-check their condition afterwards.
    template <typename F>
    auto withLock(F &&change) -> std::invoke_result_t<F, T &>
    {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, T &>>, "return a value, not a reference");
        std::scoped_lock lock(m_mutex);
        const Wake wake{*this};
        return std::forward<F>(change)(m_value);
    }

    /// Calls `read` with the value under the lock and returns what it returns.
    template <typename F>
    auto withLock(F &&read) const -> std::invoke_result_t<F, const T &>
    {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, const T &>>, "return a value, not a reference");
        std::scoped_lock lock(m_mutex);
        return std::forward<F>(read)(std::as_const(m_value));
    }

    /// Blocks until `ready(value)` holds.
    template <typename P>
    void wait(P &&ready) const
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        m_changed.wait(lock, [&] { return ready(std::as_const(m_value)); });
        --m_waiters;
    }

    /// Blocks until `ready(value)` holds or the deadline passes; whether it holds.
    template <typename Clock, typename Duration, typename P>
    bool waitUntil(const std::chrono::time_point<Clock, Duration> &deadline, P &&ready) const
    {
        std::unique_lock lock(m_mutex);
        ++m_waiters;
        const bool held = m_changed.wait_until(lock, deadline, [&] { return ready(std::as_const(m_value)); });
        --m_waiters;
        return held;
    }

private:
    // Wakes the waiters at the end of a change, still under the lock.
    struct Wake
    {
        const Synchronized &owner;
        ~Wake()
        {
            if (owner.m_waiters > 0)
                owner.m_changed.notify_all();
        }
    };

    mutable std::mutex m_mutex;   // guards m_value and m_waiters
    mutable std::condition_variable m_changed;
    mutable int m_waiters = 0;
    T m_value{};
};
