#pragma once

#include <atomic>
#include <memory>

/// A value that is set once, whole, and never changes after: several fields that belong together
/// (how something ended and why) are published in one step and read without a lock. Before it
/// is set, readers see nothing; after, every reader sees the whole value. Of several threads
/// that set it, the first wins and the others learn that they came too late.
template <typename T>
class SetOnce
{
public:
    SetOnce() = default;
    ~SetOnce() { delete m_value.load(std::memory_order_acquire); }
    SetOnce(const SetOnce &) = delete;
    SetOnce &operator=(const SetOnce &) = delete;

    /// Publishes `value` unless a value is set already; whether this call set it.
    bool set(T value)
    {
        auto fresh = std::make_unique<const T>(std::move(value));
        const T *none = nullptr;
        if (!m_value.compare_exchange_strong(none, fresh.get(), std::memory_order_acq_rel))
            return false;
        fresh.release();
        return true;
    }

    /// The value once set, else null; it lives as long as this object.
    const T *get() const { return m_value.load(std::memory_order_acquire); }
    bool isSet() const { return get() != nullptr; }

private:
    std::atomic<const T *> m_value{nullptr};
};
