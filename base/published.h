#pragma once

#include <memory>
#include <mutex>

/// A whole value swapped under a lock and read as a snapshot. Lists that workers read while the
/// main thread replaces them live in one of these; nobody edits a published value in place.
template <typename T>
class Published
{
public:
    std::shared_ptr<const T> snapshot() const
    {
        std::scoped_lock lock(m_mutex);
        return m_value;
    }

    void replace(T next)
    {
        auto fresh = std::make_shared<const T>(std::move(next));   // built outside the lock
        std::scoped_lock lock(m_mutex);
        m_value = std::move(fresh);
    }

private:
    mutable std::mutex m_mutex;   // guards m_value only
    std::shared_ptr<const T> m_value = std::make_shared<const T>();
};
