#pragma once

#include "synchronized.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

/// The bookkeeping of one fan-out at a time: the processing flag, the count of running workers,
/// the condition the requesting thread waits on, and the result dictionary the workers fill.
///
/// Calling order: begin(); resetResults(); increment() once per worker before any starts, and
/// decrement() when each ends, on every path (also for a worker that could not start); then
/// waitWhileProcessing() on the requesting thread; then results(); then end(), which lets the
/// next fan-out begin. Thread-safe: the flag, the count and the hold are one state, and the
/// waits wait on it, so a wake-up cannot be lost between the test and the wait.
class ProcessingState final
{
public:
    struct Fan
    {
        bool processing = false;
        bool held = false;   // a fan-out holds the state
        int count = 0;       // workers running
    };
    /// The flag, the count and the hold as they are now, as one picture.
    Fan fan() const { return m_fan.snapshot(); }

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
    /// Stores `value` under `key` in the dictionary; nothing for a null value or an empty key.
    void setResult(const QString &key, const QVariant &value);
    QVariantMap results() const { return m_results.snapshot(); }

private:
    Synchronized<Fan> m_fan;
    Synchronized<QVariantMap> m_results;
};
