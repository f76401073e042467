// Run accounting: the count of work units, the end of a run, waiting and cancelling, and runs
// that must not end one another.
#include "taskthreadaccounting.h"
#include "temproot.h"
#include "vslog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {
// The hooks capture this object, so it must outlive the accounting that holds them; the tests
// declare it first for that reason. The counters are atomic because a hook runs on whatever thread
// makes the call that triggers it.
struct Counting
{
    std::atomic<int> ends{0};
    std::atomic<int> processingOn{0};
    std::atomic<int> processingOff{0};
    TaskThreadAccounting::Hooks hooks()
    {
        return {[this] { ++ends; }, [this](bool on) { ++(on ? processingOn : processingOff); }};
    }
};

// A waiter on its own thread; `done` tells whether it has returned.
struct Waiter
{
    // The launch policy forces a real thread, since a wait on the main thread is refused. Zero
    // seconds sets no time limit. The future's destructor blocks until the wait has returned, so a
    // waiter that nothing wakes hangs the test instead of failing it.
    Waiter(TaskThreadAccounting &accounting, RunToken run, double seconds = 0)
        : result(std::async(std::launch::async, [&accounting, run, seconds] {
              return accounting.waitOnProcessing(run, TaskThreadAccounting::Seconds(seconds));
          }))
    {}
    // Looks at the future without taking its value, so it can be asked repeatedly before the
    // single get(). With 0ms it is a plain poll.
    bool done(std::chrono::milliseconds within = 0ms) { return result.wait_for(within) == std::future_status::ready; }
    std::future<bool> result;
};

TEST(Accounting, RunEndsWithItsLastUnitAndWakesTheWaiter)
{
    TempRoot root;
    Counting counting;
    TaskThreadAccounting accounting(counting.hooks());
    const RunToken run = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));
    Waiter waiter(accounting, run);

    // The count goes from 2 to 1, so the waiter must stay blocked. Proving that something does not
    // happen costs the full 200 ms below, whereas the 5 s limits are reached only on failure.
    accounting.decrementTaskThreadCount(run);
    EXPECT_FALSE(waiter.done(200ms));
    EXPECT_TRUE(accounting.state().processing);
    EXPECT_EQ(accounting.state().count, 1);

    accounting.decrementTaskThreadCount(run);
    ASSERT_TRUE(waiter.done(5s));
    EXPECT_TRUE(waiter.result.get());
    EXPECT_FALSE(accounting.state().processing);
    EXPECT_EQ(accounting.state().count, 0);
    EXPECT_EQ(counting.ends, 1);
    // Two units were started, yet processing is switched on once and off once: the hook follows
    // the run, not its units.
    EXPECT_EQ(counting.processingOn, 1);
    EXPECT_EQ(counting.processingOff, 1);

    accounting.decrementTaskThreadCount(run);   // a late unit of the ended run
    EXPECT_EQ(accounting.state().count, 0);
    EXPECT_EQ(counting.ends, 1);
}

TEST(Accounting, WaitingOnTheMainThreadIsRefused)
{
    TempRoot root;
    VSLog::createNewLog(QStringLiteral("ConsoleTest"));
    TaskThreadAccounting accounting;
    // The run is given a unit that never ends, so an early return can come only from the refusal
    // and not from a finished run.
    const RunToken run = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));
    EXPECT_FALSE(accounting.waitOnProcessing(run));   // returns at once instead of hanging the test
    VSLog::finishWriting();
    EXPECT_TRUE(TempRoot::readFile(VSLog::currentLogPath()).contains("Error: trying to wait on main thread. Aborting..."));
}

TEST(Accounting, EndOfRunDuringAnUpdateInstallationLeavesTheStatusProgress)
{
    Counting counting;
    TaskThreadAccounting accounting(counting.hooks());
    // Set before the run begins and never cleared. The run still ends and wakes its waiter; just
    // the end hook stays silent.
    accounting.setInstallingUpdate(true);
    const RunToken run = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));
    Waiter waiter(accounting, run);
    accounting.decrementTaskThreadCount(run);
    ASSERT_TRUE(waiter.done(5s));
    EXPECT_FALSE(accounting.state().processing);
    EXPECT_EQ(counting.ends, 0);
}

TEST(Accounting, CancelWakesTheWaiterWhileUnitsAreOutstanding)
{
    TaskThreadAccounting accounting;
    const RunToken run = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));
    Waiter waiter(accounting, run);
    EXPECT_FALSE(waiter.done(100ms));
    accounting.cancelProcessing();
    ASSERT_TRUE(waiter.done(5s));
    EXPECT_TRUE(accounting.isCancelled(run));
    EXPECT_FALSE(accounting.incrementTaskThreadCount(run));   // a cancelled run starts no unit
    // Cancelling wakes the waiter but takes no unit off the count: both workers still have to
    // report their ends, and the refused third unit added nothing.
    EXPECT_EQ(accounting.state().count, 2);
}

TEST(Accounting, WaitWithATimeOutReturnsWhileTheRunGoesOn)
{
    TaskThreadAccounting accounting;
    const RunToken run = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));
    // The unit is never ended, so after 0.2 s the time-out alone can bring the waiter back. The
    // false result tells this from a finished run, which gives true.
    Waiter waiter(accounting, run, 0.2);
    ASSERT_TRUE(waiter.done(5s));
    EXPECT_FALSE(waiter.result.get());
    EXPECT_TRUE(accounting.state().processing);
}

TEST(Accounting, ACancelledRunCannotEndTheNextOne)
{
    Counting counting;
    TaskThreadAccounting accounting(counting.hooks());
    const RunToken first = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(first));
    ASSERT_TRUE(accounting.incrementTaskThreadCount(first));
    // The first run now has three things outstanding: two units and agent 7. None of them may
    // carry over into the count of the second run.
    ASSERT_TRUE(accounting.awaitAgent(first, 7));
    accounting.cancelProcessing();
    accounting.cancelTaskThreads();   // the Cancel button

    const RunToken second = accounting.beginRun();
    EXPECT_NE(second, first);
    EXPECT_FALSE(accounting.state().cancelled);
    EXPECT_TRUE(accounting.isCancelled(first));       // the first run's workers stop
    EXPECT_FALSE(accounting.isCancelled(second));
    ASSERT_TRUE(accounting.incrementTaskThreadCount(second));
    Waiter waiter(accounting, second);

    // The second run holds a single unit, so any one of these late calls, if charged to it, would
    // take its count from 1 to 0 and end it early. The decrements are told apart by their token;
    // agentTaskFinished() gets no token, so the agent's number has to decide.
    accounting.decrementTaskThreadCount(first);       // the first run's workers end late
    accounting.decrementTaskThreadCount(first);
    EXPECT_FALSE(accounting.agentTaskFinished(7));    // and its agent reports late
    accounting.releaseAgent(first, 7);
    EXPECT_FALSE(waiter.done(200ms));
    EXPECT_TRUE(accounting.state().processing);
    EXPECT_EQ(accounting.state().count, 1);

    accounting.decrementTaskThreadCount(second);
    ASSERT_TRUE(waiter.done(5s));
    EXPECT_FALSE(accounting.state().processing);
}

TEST(Accounting, RunsThatWaitForAgentsCountOnlyTheAgentsTheyCalled)
{
    TaskThreadAccounting accounting;
    const RunToken run = accounting.beginRun();
    // The count over this test: 1 for the worker, 4 with three agents awaited, 3 after the
    // release, 2 when the worker is done, 1 after agent 1 reports and 0 when agent 2 goes. The
    // refused reports in between change nothing.
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));   // the worker
    ASSERT_TRUE(accounting.awaitAgent(run, 1));
    ASSERT_TRUE(accounting.awaitAgent(run, 2));
    ASSERT_TRUE(accounting.awaitAgent(run, 3));
    accounting.releaseAgent(run, 3);                          // its message could not be sent
    accounting.decrementTaskThreadCount(run);                 // the worker is done
    Waiter waiter(accounting, run);

    EXPECT_FALSE(accounting.agentTaskFinished(9));            // an agent this run did not call
    EXPECT_FALSE(accounting.agentTaskFinished(3));
    EXPECT_TRUE(accounting.agentTaskFinished(1));
    EXPECT_FALSE(accounting.agentTaskFinished(1));            // one report per call
    EXPECT_FALSE(waiter.done(200ms));
    accounting.agentGone(2);                                  // its connection died
    ASSERT_TRUE(waiter.done(5s));
    EXPECT_FALSE(accounting.state().processing);
}

TEST(Accounting, AFanOutStartedDuringARunJoinsIt)
{
    TaskThreadAccounting accounting;
    const RunToken first = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(first));
    // While a run is going on, beginRun() hands back its token instead of opening another, so both
    // fan-outs share one count and the run lasts until the later of them is done.
    const RunToken joined = accounting.beginRun();
    EXPECT_EQ(joined, first);
    ASSERT_TRUE(accounting.incrementTaskThreadCount(joined));
    accounting.decrementTaskThreadCount(first);
    EXPECT_TRUE(accounting.state().processing);
    accounting.decrementTaskThreadCount(joined);
    EXPECT_FALSE(accounting.state().processing);

    // With no unit started, no decrement will ever come to end this run, so the caller has to
    // close it through endRunIfIdle().
    const RunToken idle = accounting.beginRun();   // a run whose units were all refused
    accounting.endRunIfIdle(idle);
    EXPECT_FALSE(accounting.state().processing);
}
TEST(Accounting, TheCountAlwaysAgreesWithTheAgentsAwaitedWhileTheyReportAndGo)
{
    TempRoot root;   // the count's log lines go to a log of the test's own
    TaskThreadAccounting accounting;
    const RunToken run = accounting.beginRun();
    ASSERT_TRUE(accounting.incrementTaskThreadCount(run));   // a worker holds the run open
    std::atomic<bool> going{true};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (going) {
            // One snapshot serves the whole comparison. Asking state() separately for the count
            // and the agents would compare two different moments and report differences that are
            // none.
            const TaskThreadAccounting::State seen = accounting.state();
            int awaited = 0;
            for (const int units : seen.awaited)
                awaited += units;
            // The 1 is the worker's unit, which is held throughout; with two agents awaited once
            // each, the count has to be 3. The reader only tallies mismatches, and the main thread
            // checks the tally after the join.
            if (!seen.processing || seen.count != 1 + awaited)
                ++torn;
        }
    });
    std::vector<std::thread> agents;
    for (int t = 0; t < 4; ++t) {
        agents.emplace_back([&, t] {
            for (quint64 i = 0; i < 500; ++i) {
                // Each thread keeps to its own range, as 500 is below 1000: thread 2 uses 2000 to
                // 2499. No agent is therefore reported or dropped by a thread that did not await
                // it.
                const quint64 agent = quint64(t) * 1000 + i;
                // The same agent is awaited twice, which makes two units under one number. The
                // report takes one of them and the lost connection the rest, so every round leaves
                // the count where it found it.
                accounting.awaitAgent(run, agent);
                accounting.awaitAgent(run, agent);
                accounting.agentTaskFinished(agent);   // one report
                accounting.agentGone(agent);           // and the connection ends the other wait
            }
        });
    }
    for (auto &agent : agents)
        agent.join();
    // The reader is stopped after the agents have been joined, so it watches through all of their
    // changes. It must be joined before this scope ends, as it uses the locals by reference.
    going = false;
    reader.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(accounting.state().count, 1);
    EXPECT_TRUE(accounting.state().processing);
}
} // namespace
