#pragma once

#include <QString>

/// The system console: the process's standard error and the system log (syslog). Failures of
/// the application log itself, and lines the system also shows outside its log, go here.
void writeToSystemConsole(const QString &text);
