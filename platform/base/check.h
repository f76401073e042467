#pragma once

#include <QtGlobal>

/// Soft check for programmer errors only (never for outside input): logs where it broke and
/// runs the recovery (`return`, `continue`, `break`, ...). Outside input gets a Failure instead.
#define VS_CHECK(cond, recovery) \
    if (Q_LIKELY(cond)) {} else { reportBrokenCheck(#cond, __FILE__, __LINE__); recovery; } \
    static_assert(true)

void reportBrokenCheck(const char *condition, const char *file, int line);

/// How many checks broke in this process; tests assert it stays 0.
int brokenCheckCount();
