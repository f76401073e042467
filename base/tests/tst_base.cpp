/*
 * Checks the result type, the shared-value holders and the thread helpers. The threaded tests
 * bring threads to a known point, with a long pause, a race or a closed gate, and then look at
 * what each one saw. Conditions that another thread brings about are mostly polled through
 * TempRoot::waitUntil, so a slow machine delays a test rather than failing it.
 */
#include "published.h"
#include "result.h"
#include "servicethread.h"
#include "setonce.h"
#include "synchronized.h"
#include "workerthreads.h"
#include "temproot.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(Result, CarriesAValueOrAFailure)
{
    Result<QString> good = QStringLiteral("text");
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), QStringLiteral("text"));

    Result<QString> bad = Failure{QStringLiteral("broken"), 7};
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.failure().code, 7);
    EXPECT_EQ(bad.valueOr(QStringLiteral("fallback")), QStringLiteral("fallback"));

    // Holds no Failure, which is what success means for the void form.
    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed = Failure{QStringLiteral("no")};
    EXPECT_EQ(failed.errorText(), QStringLiteral("no"));
}

TEST(ServiceThread, StopCutsAPauseShortAndNamesTheThread)
{
    std::atomic<pid_t> tid{0};
    // Starts as true, so the false expected below can only come from pauseFor().
    std::atomic<bool> pauseResult{true};
    const auto started = std::chrono::steady_clock::now();
    {
        ServiceThread thread(QStringLiteral("test-service"), [&](ServiceThread &self) {
            tid = pid_t(::syscall(SYS_gettid));
            pauseResult = self.pauseFor(60s);
        });
        // The body runs after the thread has named itself, so a nonzero tid means the name is in
        // place. The thread then stays in its pause, which keeps its /proc entry readable.
        ASSERT_TRUE(TempRoot::waitUntil([&] { return tid != 0; }));
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid.load()));
        ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
        EXPECT_EQ(comm.readAll().trimmed(), QByteArray("test-service"));
    }   // destructor: stop, join
    EXPECT_FALSE(pauseResult);
    // The body asked for 60 s; ending within 30 s shows that the destructor's stop cut the pause
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(ServiceThread, WakeEndsAPauseWithoutStopping)
{
    std::atomic<int> rounds{0};
    ServiceThread thread(QStringLiteral("test-wake"), [&](ServiceThread &self) {
        // A wake makes pauseFor() return true and adds a round; the destructor's stop makes it
        // return false and ends the loop.
        while (self.pauseFor(60s))
            ++rounds;
    });
    // May come before the body reaches its first pause. The wake flag is kept until then, so the
    // round still counts.
    thread.wake();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return rounds >= 1; }));
    EXPECT_FALSE(thread.stopRequested());
}

TEST(Published, ASnapshotStaysWholeWhileTheValueIsReplaced)
{
    Published<QStringList> list;
    list.replace({QStringLiteral("a"), QStringLiteral("b")});
    // Shares ownership of the first list, so the next replace() swaps the published pointer and
    // leaves this list alive and unchanged.
    const auto before = list.snapshot();
    list.replace({QStringLiteral("c")});
    EXPECT_EQ(*before, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(*list.snapshot(), QStringList{QStringLiteral("c")});
}

// Many threads race to set one value of two fields; exactly one wins, and every reader, during
// and after the race, sees either nothing or the winner's two fields together.
TEST(SetOnce, TheFirstOfManySettersWinsAndReadersSeeItWhole)
{
    struct Ending
    {
        int who = 0;
        QString why;
    };
    SetOnce<Ending> ending;
    EXPECT_EQ(ending.get(), nullptr);
    std::atomic<int> winners{0};
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int i = 1; i <= 8; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < 1000; ++n) {
                // `why` is the text of `who`, so fields mixed from two setters would show, such as
                // who 3 with why "5". Null is a valid answer while nobody has won.
                if (const Ending *seen = ending.get(); seen && seen->why != QString::number(seen->who))
                    torn = true;
            }
            if (ending.set(Ending{i, QString::number(i)}))
                ++winners;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_FALSE(torn.load());
    ASSERT_TRUE(ending.isSet());
    EXPECT_EQ(ending.get()->why, QString::number(ending.get()->who));
    // 99 lies outside the racing threads' 1 to 8, so finding it afterwards could only mean that
    // this late call replaced the winner.
    EXPECT_FALSE(ending.set(Ending{99, QStringLiteral("late")}));
    EXPECT_NE(ending.get()->who, 99);
}

namespace {
// A count kept beside the list it counts: every reader must see the two agree.
struct CountedList
{
    int count = 0;
    QStringList items;
};
} // namespace

TEST(Synchronized, ReadersSeeEveryChangeWholeWhileWritersChangeSeveralFields)
{
    Synchronized<CountedList> shared;
    constexpr int kWriters = 4;
    constexpr int kAdds = 2000;
    std::atomic<bool> writing{true};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (writing) {
                // Checks a copy after the lock is released, while the check below looks at the
                // value itself under the lock.
                const CountedList seen = shared.snapshot();
                if (seen.count != seen.items.size())
                    ++torn;
                const bool agree = shared.withLock([](const CountedList &now) { return now.count == now.items.size(); });
                if (!agree)
                    ++torn;
            }
        });
    }
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kAdds; ++i)
                shared.withLock([&](CountedList &list) {
                    list.items.append(QString::number(w));
                    // The list is one item ahead of the count at this point; the lock keeps
                    // readers from seeing it.
                    ++list.count;
                });
        });
    }
    for (auto &writer : writers)
        writer.join();
    // Cleared only once the writers are joined, so the readers can go on checking for as long as
    // anything changes.
    writing = false;
    for (auto &reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
    const CountedList last = shared.snapshot();
    // 4 writers with 2000 additions each must leave 8000; a lost update would leave fewer.
    EXPECT_EQ(last.count, kWriters * kAdds);   // no update lost
    EXPECT_EQ(last.items.size(), kWriters * kAdds);
}

TEST(Synchronized, AWaiterWakesOnTheChangeItWaitsForAndGivesUpAtItsDeadline)
{
    Synchronized<int> value(0);
    // The value is still 0 and nobody changes it yet, so this wait can only end at its deadline,
    // with false.
    EXPECT_FALSE(value.waitUntil(std::chrono::steady_clock::now() + 50ms, [](int v) { return v == 2; }));
    std::thread waiter([&] { value.wait([](int v) { return v == 2; }); });
    // A waiter that is already blocked must test its condition again, find 1 and keep waiting.
    value.withLock([](int &v) { v = 1; });   // not yet what it waits for
    value.withLock([](int &v) { v = 2; });
    waiter.join();   // hangs (and the test times out) when the change wakes nobody
    // The value is 2 already, so the condition holds without a further change and the 10 s are not
    // used up.
    EXPECT_TRUE(value.waitUntil(std::chrono::steady_clock::now() + 10s, [](int v) { return v == 2; }));
}

namespace {
// Pooled work that holds its thread until the gate opens, noting the order it started in and the
// most pieces that ran at once.
struct GatedWork
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int running = 0;
    int most = 0;
    std::vector<int> started;

    // The returned piece points back to this object, which must therefore outlive every piece that
    // has been handed out and may still run.
    std::function<void()> piece(int number)
    {
        return [this, number] {
            std::unique_lock lock(mutex);
            started.push_back(number);
            // Counted under the mutex on entry, so `most` keeps the peak even after pieces have
            // ended.
            most = std::max(most, ++running);
            changed.notify_all();
            // Waiting gives up the mutex, so other pieces can enter and be counted while this one
            // holds its thread. `open` is never reset, so pieces that start after release() pass
            // straight through.
            changed.wait(lock, [this] { return open; });
            --running;
        };
    }
    void release()
    {
        std::scoped_lock lock(mutex);
        open = true;
        changed.notify_all();
    }
    int runningNow()
    {
        std::scoped_lock lock(mutex);
        return running;
    }
};
} // namespace

TEST(WorkerPool, RunsAllQueuedWorkOnAtMostItsLimitOfThreads)
{
    const auto pool = WorkerThreads::create(3);
    GatedWork work;
    std::vector<int> expected;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(pool->run(work.piece(i)));
        expected.push_back(i);
    }
    // Pieces that hold all 3 threads leave the other 9 queued, because none can end before
    // release().
    EXPECT_TRUE(TempRoot::waitUntil([&] { return work.runningNow() == 3; }));
    EXPECT_EQ(pool->load().pooled, 3);
    EXPECT_EQ(pool->load().running, 12);   // the queued pieces count until they end
    work.release();
    EXPECT_TRUE(pool->waitForAll(10s));
    EXPECT_EQ(work.most, 3);
    // Each piece once (with one thread they start in queue order: the test below).
    std::sort(work.started.begin(), work.started.end());
    // Sorted, the numbers must be 0 to 11; a piece that was lost or run twice would break the
    // match.
    EXPECT_EQ(work.started, expected);
    // Without work the pooled threads end by themselves.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return pool->load().pooled == 0; }));
}

TEST(WorkerPool, ShutDownRefusesNewWorkRunsWhatWasQueuedAndEndsItsThreads)
{
    const auto pool = WorkerThreads::create(1);
    GatedWork work;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pool->run(work.piece(i)));
    // Makes sure one piece holds the only thread, so the other three are still queued when the
    // pool shuts down.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return work.runningNow() == 1; }));
    pool->shutDown();
    // If the refused piece ran all the same, its 99 would show up in `started` below.
    EXPECT_FALSE(pool->run(work.piece(99)));
    EXPECT_FALSE(pool->waitForAll(50ms));   // the held piece and the queued ones are not done
    work.release();
    EXPECT_TRUE(pool->waitForAll(10s));
    // Compared unsorted: with a single thread the starting order is the queue order. The list is
    // read without the mutex, which is sound only after waitForAll() has reported the pieces done.
    EXPECT_EQ(work.started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(pool->load().pooled, 0);   // gone with the work, not after the idle time
}
