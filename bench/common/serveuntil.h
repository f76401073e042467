#pragma once

// Serving the benchmark's own event loop while it waits for something to happen.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <thread>

namespace Bench {

/// Runs the calling thread's events until `done` holds (true) or `limit` passes (false),
/// pausing `pause` between rounds: short where the wait itself is measured, longer where the
/// benchmark should stay out of the way of what it watches.
template <typename Done>
bool serveUntil(Done done, std::chrono::milliseconds limit, std::chrono::microseconds pause)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(pause);
    }
    return true;
}

} // namespace Bench
