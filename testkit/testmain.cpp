// The main of every test program: a Qt application object (widgets only where asked), then
// GoogleTest. A test that leaves a child process running fails at the end of the program; a soft
// check that breaks fails the test that is running, and the program.

#include "check.h"
#include "temproot.h"
#include "testkeys.h"

#include <gtest/gtest.h>

#ifdef MDWK_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#include <csignal>
#include <cstdio>

namespace {
int g_leakingTests = 0;
int g_checkBreakingTests = 0;

// Runs on the thread that broke the check; GoogleTest's assertions are thread-safe.
void failOnBrokenCheck(const char *condition, const char *file, int line)
{
    ADD_FAILURE_AT(file, line) << "Broken soft check: " << condition;
}

// A child process still running when a test ends is a leak of that test: it is named, and the
// program fails even when every assertion passed.
class NoLeftoverChildren : public ::testing::EmptyTestEventListener
{
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        if (TempRoot::runningChildren() == 0)
            return;
        ++g_leakingTests;
        std::fprintf(stderr, "LEAK: a child process outlived %s.%s\n", info.test_suite_name(), info.name());
    }
};

// Counts the soft checks each test broke; a count that grew fails the program even where the
// failure itself landed outside the test (a check broken on a thread after its test ended).
class NoBrokenChecks : public ::testing::EmptyTestEventListener
{
    void OnTestStart(const ::testing::TestInfo &) override { m_before = brokenCheckCount(); }
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        const int broken = brokenCheckCount() - m_before;
        if (broken == 0)
            return;
        ++g_checkBreakingTests;
        std::fprintf(stderr, "BROKEN CHECK: %d soft check(s) broke during %s.%s\n", broken, info.test_suite_name(),
                     info.name());
    }
    int m_before = 0;
};
} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TestApplication app(argc, argv);
    TestKeys::console();   // made before any child starts, so that every child finds the same keys
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoLeftoverChildren);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoBrokenChecks);
    setBrokenCheckHandler(&failOnBrokenCheck);
    const int failed = RUN_ALL_TESTS();
    setBrokenCheckHandler(nullptr);
    return failed != 0 || g_leakingTests != 0 || g_checkBreakingTests != 0 ? 1 : 0;
}
