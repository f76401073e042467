/*
 * Counts and logs each broken check, then calls the one process-wide handler; counter and handler
 * are atomic, so threads report without a lock.
 */
#include "check.h"

#include <QLoggingCategory>

#include <atomic>

Q_LOGGING_CATEGORY(lcCheck, "mdwk.check", QtWarningMsg)

namespace {
std::atomic<int> g_brokenChecks{0};
std::atomic<BrokenCheckHandler> g_handler{nullptr};
}

void reportBrokenCheck(const char *condition, const char *file, int line)
{
    ++g_brokenChecks;
    qCCritical(lcCheck, "Broken check \"%s\" at %s:%d", condition, file, line);
    // Loaded once, so the pointer tested is the one called.
    if (const BrokenCheckHandler handler = g_handler.load())
        handler(condition, file, line);
}

int brokenCheckCount()
{
    return g_brokenChecks.load();
}

void setBrokenCheckHandler(BrokenCheckHandler handler)
{
    g_handler = handler;
}
