#pragma once

#include <QtGlobal>

/// Whether this run is CI's (the variable CI is set and not "false" or "0"). CI runs every test
/// under scripts/services as root: what a test needs is there, and a test that cannot run fails.
inline bool runningInCI()
{
    const QByteArray ci = qgetenv("CI").trimmed().toLower();
    return !ci.isEmpty() && ci != "false" && ci != "0";
}

/// Skips the running test with `reason`, except in CI, where a missing requirement is a failure:
/// no test may pass there without having run. For a test body or a fixture's SetUp().
#define MDWK_SKIP_OUTSIDE_CI(reason)                                                         \
    do {                                                                                     \
        if (runningInCI())                                                                   \
            GTEST_FAIL() << (reason) << " (CI runs every test: its setup must provide this)"; \
        else                                                                                 \
            GTEST_SKIP() << (reason);                                                        \
    } while (false)
