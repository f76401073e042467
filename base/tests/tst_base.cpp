#include "published.h"
#include "result.h"
#include "servicethread.h"
#include "temproot.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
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
