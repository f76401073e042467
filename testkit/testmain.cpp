// The main of every test program: a Qt application object (widgets only where asked), then
// GoogleTest. A test that leaves a child process running fails at the end of the program.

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
} // namespace

int main(int argc, char **argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TestApplication app(argc, argv);
    TestKeys::console();   // made before any child starts, so that every child finds the same keys
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NoLeftoverChildren);
    const int failed = RUN_ALL_TESTS();
    return failed != 0 || g_leakingTests != 0 ? 1 : 0;
}
