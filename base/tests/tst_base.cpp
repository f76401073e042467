#include "published.h"
#include "result.h"
#include "servicethread.h"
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

    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed = Failure{QStringLiteral("no")};
    EXPECT_EQ(failed.errorText(), QStringLiteral("no"));
}

TEST(ServiceThread, StopCutsAPauseShortAndNamesTheThread)
{
    std::atomic<pid_t> tid{0};
    std::atomic<bool> pauseResult{true};
    const auto started = std::chrono::steady_clock::now();
    {
        ServiceThread thread(QStringLiteral("test-service"), [&](ServiceThread &self) {
            tid = pid_t(::syscall(SYS_gettid));
            pauseResult = self.pauseFor(60s);
        });
        ASSERT_TRUE(TempRoot::waitUntil([&] { return tid != 0; }));
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid.load()));
        ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
        EXPECT_EQ(comm.readAll().trimmed(), QByteArray("test-service"));
    }   // destructor: stop, join
    EXPECT_FALSE(pauseResult);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(ServiceThread, WakeEndsAPauseWithoutStopping)
{
    std::atomic<int> rounds{0};
    ServiceThread thread(QStringLiteral("test-wake"), [&](ServiceThread &self) {
        while (self.pauseFor(60s))
            ++rounds;
    });
    thread.wake();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return rounds >= 1; }));
    EXPECT_FALSE(thread.stopRequested());
}

TEST(Published, ASnapshotStaysWholeWhileTheValueIsReplaced)
{
    Published<QStringList> list;
    list.replace({QStringLiteral("a"), QStringLiteral("b")});
    const auto before = list.snapshot();
    list.replace({QStringLiteral("c")});
    EXPECT_EQ(*before, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(*list.snapshot(), QStringList{QStringLiteral("c")});
}

TEST(Synchronized, UpdatesFromManyThreadsKeepEveryPartAndReadersSeeWholeStates)
{
    // Two fields that every update changes together: a reader that saw half of an update would
    // find them apart, and an update lost to another would leave the count short.
    struct Pair
    {
        int first = 0;
        int second = 0;
    };
    Synchronized<Pair> pair;
    constexpr int kThreads = 4;
    constexpr int kUpdates = 2000;
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kUpdates; ++i) {
                pair.update([](Pair &value) {
                    ++value.first;
                    ++value.second;
                });
                const Pair seen = pair.snapshot();
                if (seen.first != seen.second)
                    torn = true;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_FALSE(torn);
    EXPECT_EQ(pair.read([](const Pair &value) { return value.first; }), kThreads * kUpdates);
    EXPECT_EQ(pair.snapshot().second, kThreads * kUpdates);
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

    std::function<void()> piece(int number)
    {
        return [this, number] {
            std::unique_lock lock(mutex);
            started.push_back(number);
            most = std::max(most, ++running);
            changed.notify_all();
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
    EXPECT_TRUE(TempRoot::waitUntil([&] { return work.runningNow() == 3; }));
    EXPECT_EQ(pool->pooledThreads(), 3);
    EXPECT_EQ(pool->running(), 12);   // the queued pieces count until they end
    work.release();
    EXPECT_TRUE(pool->waitForAll(10s));
    EXPECT_EQ(work.most, 3);
    // Each piece once (with one thread they start in queue order: the test below).
    std::sort(work.started.begin(), work.started.end());
    EXPECT_EQ(work.started, expected);
    // Without work the pooled threads end by themselves.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return pool->pooledThreads() == 0; }, 15s));
}

TEST(WorkerPool, ShutDownRefusesNewWorkRunsWhatWasQueuedAndEndsItsThreads)
{
    const auto pool = WorkerThreads::create(1);
    GatedWork work;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pool->run(work.piece(i)));
    ASSERT_TRUE(TempRoot::waitUntil([&] { return work.runningNow() == 1; }));
    pool->shutDown();
    EXPECT_FALSE(pool->run(work.piece(99)));
    EXPECT_FALSE(pool->waitForAll(50ms));   // the held piece and the queued ones are not done
    work.release();
    EXPECT_TRUE(pool->waitForAll(10s));
    EXPECT_EQ(work.started, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(pool->pooledThreads(), 0);   // gone with the work, not after the idle time
}
