#pragma once

#include <QLoggingCategory>

// Developer diagnostics of the console core; off by default. The system's own texts go to VSLog.
Q_DECLARE_LOGGING_CATEGORY(lcConsole)
