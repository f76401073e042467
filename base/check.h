#pragma once

#include <QtGlobal>

/// Soft check for programmer errors only (never for outside input): logs where it broke and
/// runs the recovery (`return`, `continue`, `break`, ...). Outside input gets a Failure instead.
#define VS_CHECK(cond, recovery) \
    if (Q_LIKELY(cond)) {} else { reportBrokenCheck(#cond, __FILE__, __LINE__); recovery; } \
    static_assert(true)

void reportBrokenCheck(const char *condition, const char *file, int line);

/// How many checks broke in this process.
int brokenCheckCount();

/// Called for every broken check after it is counted and logged, on the thread that broke it
/// (the test programs fail the running test there). Null for none. Set it before threads start.
using BrokenCheckHandler = void (*)(const char *condition, const char *file, int line);
void setBrokenCheckHandler(BrokenCheckHandler handler);
