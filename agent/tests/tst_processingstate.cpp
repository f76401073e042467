// The bookkeeping of a fan-out: the waiter wakes after the last worker, with every result.
#include "processingstate.h"

#include <gtest/gtest.h>

#include <QThread>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(ProcessingState, TheWaiterWakesAfterTheLastWorkerWithEveryResult)
{
    ProcessingState state;
    constexpr int kWorkers = 8;
    state.setProcessing(true);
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
    EXPECT_FALSE(state.isProcessing());
    EXPECT_EQ(state.taskThreadCount(), 0);
}

TEST(ProcessingState, ADecrementBelowZeroLeavesAClearIdleState)
{
    ProcessingState state;
    state.setProcessing(true);
    state.decrement();
    state.decrement();
    EXPECT_EQ(state.taskThreadCount(), 0);
    EXPECT_FALSE(state.isProcessing());
    state.waitWhileProcessing();   // returns at once

    // A null value or an empty key stores nothing.
    state.setResult(QString(), 1);
    state.setResult(QStringLiteral("key"), QVariant());
    EXPECT_TRUE(state.results().isEmpty());
}
