#include "mainthreadchannel.h"
#include "temproot.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {
bool onAppThread()
{
    return QThread::currentThread() == qApp->thread();
}
} // namespace

TEST(MainThreadChannel, RunsWorkFromAnyThreadOnTheMainThreadInOrder)
{
    QObject context;
    const auto channel = MainThreadChannel::create(&context);
    QStringList ran;
    std::atomic<bool> allOnMain{true};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            channel->post([&, i] {
                allOnMain = allOnMain && onAppThread();
                ran << QString::number(i);
            });
    });
    worker.join();
    bool inline_ = false;
    channel->post([&] { ran << QStringLiteral("main"); });
    EXPECT_FALSE(ran.contains(QStringLiteral("main")));   // a post never runs inside the caller
    channel->runOrPost([&] { inline_ = true; });
    EXPECT_TRUE(inline_);                                  // runOrPost does, on the main thread
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran.size() == 51; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(ran.first(), QStringLiteral("0"));
    EXPECT_EQ(ran.at(49), QStringLiteral("49"));
    EXPECT_EQ(ran.last(), QStringLiteral("main"));
    channel->close();
}

// A long queue does not hold the thread: the event loop gets its turn between parts of it (a
// timer fires, as the window's drawing would), and the work still runs whole and in order.
TEST(MainThreadChannel, ALongQueueLetsTheEventLoopRunBetweenItsParts)
{
    QObject context;
    const auto channel = MainThreadChannel::create(&context);
    constexpr int kPieces = 40;
    QList<int> ran;
    int ranWhenTimerFired = -1;
    for (int i = 0; i < kPieces; ++i)
        channel->post([&, i] {
            if (i == 0)   // due at once, but only the event loop can fire it
                QTimer::singleShot(0, &context, [&] { ranWhenTimerFired = int(ran.size()); });
            std::this_thread::sleep_for(2ms);
            ran << i;
        });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran.size() == kPieces; }));
    EXPECT_GE(ranWhenTimerFired, 0);
    EXPECT_LT(ranWhenTimerFired, kPieces) << "the timer waited for the whole queue";
    for (int i = 0; i < kPieces; ++i)
        EXPECT_EQ(ran.at(i), i);
    channel->close();
}

TEST(MainThreadChannel, PostAndWaitRunsInlineOnTheMainThreadAndWaitsFromWorkers)
{
    QObject context;
    const auto channel = MainThreadChannel::create(&context);
    bool ranInline = false;
    EXPECT_TRUE(channel->postAndWait([&] { ranInline = true; }));
    EXPECT_TRUE(ranInline);

    int value = 0;
    auto fromWorker = std::async(std::launch::async, [&] {
        const bool ran = channel->postAndWait([&] { value = onAppThread() ? 42 : -1; });
        return ran ? value : 0;   // the work has run by the time the wait returns
    });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return fromWorker.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_EQ(fromWorker.get(), 42);
    channel->close();
}

// Closing (by the owner, or by the context going first) drops queued work, wakes waiters with
// false and refuses everything after.
struct CloseCase
{
    const char *name;
    bool byDestroyingTheContext;
};

class MainThreadChannelClose : public ::testing::TestWithParam<CloseCase> {};

TEST_P(MainThreadChannelClose, DropsQueuedWorkAndWakesWaitersWithFalse)
{
    auto *context = new QObject;
    const auto channel = MainThreadChannel::create(context);
    std::atomic<bool> ran{false};
    ASSERT_TRUE(channel->post([&] { ran = true; }));
    ASSERT_TRUE(channel->schedule(10ms, [&] { ran = true; }));
    auto waiter = std::async(std::launch::async, [&] { return channel->postAndWait([&] { ran = true; }); });
    // Usually the waiter's work is queued by now; a waiter that comes after the close is refused
    // at once, which the test accepts as well.
    std::this_thread::sleep_for(50ms);

    if (GetParam().byDestroyingTheContext)
        delete context;
    else
        channel->close();

    EXPECT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(waiter.get());
    TempRoot::processEventsFor(50ms);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(channel->isClosed());
    EXPECT_FALSE(channel->post([] {}));
    EXPECT_FALSE(channel->runOrPost([] {}));
    EXPECT_FALSE(channel->postAndWait([] {}));
    channel->close();   // idempotent
    if (!GetParam().byDestroyingTheContext)
        delete context;
}

INSTANTIATE_TEST_SUITE_P(Ways, MainThreadChannelClose,
                         ::testing::Values(CloseCase{"closedByItsOwner", false}, CloseCase{"contextDestroyed", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MainThreadChannel, ScheduledWorkRunsAfterItsDelay)
{
    QObject context;
    const auto channel = MainThreadChannel::create(&context);
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> ran{false};
    std::chrono::steady_clock::time_point ranAt;
    std::thread([&] {
        channel->schedule(100ms, [&] {
            ranAt = std::chrono::steady_clock::now();
            ran = true;
        });
    }).join();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ran.load(); }));
    EXPECT_GE(ranAt - start, 100ms);
    channel->close();
}

TEST(MainThreadChannel, TheApplicationChannelServesWorkersAndLivesWithTheApplication)
{
    std::shared_ptr<MainThreadChannel> fromWorker;
    std::thread([&] { fromWorker = MainThreadChannel::forApplication(); }).join();
    ASSERT_TRUE(fromWorker);
    EXPECT_EQ(fromWorker, MainThreadChannel::forApplication());
    std::atomic<bool> ran{false};
    auto waiting = std::async(std::launch::async, [&] { return fromWorker->postAndWait([&] { ran = onAppThread(); }); });
    ASSERT_TRUE(TempRoot::waitUntil([&] { return waiting.wait_for(0ms) == std::future_status::ready; }));
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(ran);
}

// postTo hands work to the thread of an object: there, in order, never inside the caller's own
// call, and not at all once the object is gone.
TEST(PostTo, RunsOnTheContextsThreadInOrderAndNotAfterTheContextIsGone)
{
    QThread worker;
    worker.start();
    auto *context = new QObject;
    context->moveToThread(&worker);
    QStringList ran;   // written on the worker only
    std::atomic<bool> allOnWorker{true};
    for (int i = 0; i < 20; ++i)
        postTo(context, [&, i] {
            allOnWorker = allOnWorker && QThread::currentThread() == &worker;
            ran << QString::number(i);
        });
    std::promise<QStringList> seen;
    postTo(context, [&] { seen.set_value(ran); });
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    QStringList expected;
    for (int i = 0; i < 20; ++i)
        expected << QString::number(i);
    EXPECT_EQ(future.get(), expected);
    EXPECT_TRUE(allOnWorker);

    // On the caller's own thread: later, not inside the call.
    QObject here;
    bool ranHere = false;
    postTo(&here, [&] { ranHere = true; });
    EXPECT_FALSE(ranHere);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return ranHere; }));

    // Work queued for an object that goes first never runs.
    auto *going = new QObject;
    bool ranForGone = false;
    postTo(going, [&] { ranForGone = true; });
    delete going;
    TempRoot::processEventsFor(50ms);
    EXPECT_FALSE(ranForGone);

    postTo(context, [context] { delete context; });
    worker.quit();
    worker.wait();
}
