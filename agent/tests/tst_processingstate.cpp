// The bookkeeping of a fan-out: the waiter wakes after the last worker, with every result, and
// one fan-out runs at a time.
#include "processingstate.h"

#include <gtest/gtest.h>

#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(ProcessingState, TheWaiterWakesAfterTheLastWorkerWithEveryResult)
{
    ProcessingState state;
    constexpr int kWorkers = 8;
    state.begin();
    state.resetResults();
    std::vector<std::thread> workers;
    for (int i = 0; i < kWorkers; ++i) {
        state.increment();
        // Workers end in an order of their own; each stores before it ends.
        workers.emplace_back([&state, i] {
            std::this_thread::sleep_for(std::chrono::milliseconds(((i * 37) % kWorkers) * 15));
            state.setResult(QStringLiteral("cluster %1").arg(i), i);
            state.decrement();
        });
    }
    int seenAtWake = -1;
    std::thread waiter([&] {
        state.waitWhileProcessing();
        seenAtWake = int(state.results().size());
    });
    waiter.join();
    for (std::thread &worker : workers)
        worker.join();
    EXPECT_EQ(seenAtWake, kWorkers);
    const ProcessingState::Fan after = state.fan();
    EXPECT_FALSE(after.processing);
    EXPECT_EQ(after.count, 0);
}

TEST(ProcessingState, ADecrementBelowZeroLeavesAClearIdleState)
{
    ProcessingState state;
    state.begin();
    state.decrement();
    state.decrement();
    const ProcessingState::Fan after = state.fan();
    EXPECT_EQ(after.count, 0);
    EXPECT_FALSE(after.processing);
    state.waitWhileProcessing();   // returns at once

    // A null value or an empty key stores nothing.
    state.setResult(QString(), 1);
    state.setResult(QStringLiteral("key"), QVariant());
    EXPECT_TRUE(state.results().isEmpty());
}

// One fan-out at a time: a second one begins only once the first has read its results and
// ended, so it can neither reset them under the first nor take the first's end for its own.
TEST(ProcessingState, ASecondFanOutBeginsOnlyAfterTheFirstEnded)
{
    ProcessingState state;
    state.begin();
    state.resetResults();
    state.increment();

    std::mutex mutex;
    std::condition_variable changed;
    bool secondBegan = false;
    std::thread second([&] {
        state.begin();
        state.resetResults();
        std::scoped_lock lock(mutex);
        secondBegan = true;
        changed.notify_all();
    });
    std::thread worker([&] {
        state.setResult(QStringLiteral("This Computer"), 1);
        state.decrement();
    });
    state.waitWhileProcessing();
    worker.join();
    {
        // The first's workers have all ended, yet it still holds the state: the second waits.
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, 300ms, [&] { return secondBegan; }));
    }
    EXPECT_EQ(state.results(), (QVariantMap{{QStringLiteral("This Computer"), 1}}));
    state.end();
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return secondBegan; }));
    }
    second.join();
    EXPECT_TRUE(state.fan().processing);
    EXPECT_TRUE(state.results().isEmpty());
    state.end();
}
