#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <mutex>

/// The bookkeeping of one fan-out at a time: the processing flag, the count of running workers,
/// the condition the requesting thread waits on, and the result dictionary the workers fill.
///
/// Calling order: begin(); resetResults(); increment() once per worker before any starts, and
/// decrement() when each ends, on every path (also for a worker that could not start); then
/// waitWhileProcessing() on the requesting thread; then results(); then end(), which lets the
/// next fan-out begin. Thread-safe: the count and the flag share the condition's lock, so a
/// wake-up cannot be lost between the test and the wait.
class ProcessingState final
{
public:
    bool isProcessing() const;
    void setProcessing(bool processing);
    int taskThreadCount() const;

    /// Waits until no other fan-out holds the state, then holds it and sets the flag: one
    /// fan-out at a time. Never on the main thread.
    void begin();
    /// Gives the state up for the next fan-out (after its results were read).
    void end();
    void increment();
    /// One worker less; below 1 the count becomes 0, the flag is cleared and every waiter wakes.
    void decrement();
    /// Blocks while the flag is set. Never call it on the main thread (nobody would wake it there).
    void waitWhileProcessing();

    void resetResults();
    /// Stores `value` under `key` in a copy that replaces the dictionary; nothing for a null
    /// value or an empty key.
    void setResult(const QString &key, const QVariant &value);
    QVariantMap results() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_processing = false;     // guarded by m_mutex
    bool m_held = false;           // guarded by m_mutex: a fan-out holds the state
    int m_count = 0;               // guarded by m_mutex

    mutable std::mutex m_resultMutex;
    QVariantMap m_results;         // guarded by m_resultMutex
};
