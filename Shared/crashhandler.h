#pragma once

#include <QString>

/// Our crash reporter: a handler of the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT,
/// SIGTRAP) that writes a crash log before the process dies of the signal, as the platform's
/// crash reporter did: "<folder>/<name>_<YYYY-MM-DD-hhmmss>_<host>.crash", in the crash-report
/// text form ("Process:", "Path:", "Date/Time:", "Exception Type:", "Thread 0 Crashed:" with the
/// crashing thread's stack, ...). The folder is "Logs/CrashReporter" of the user's Library, or of
/// the local Library for a process that runs as root.
///
/// Everything the handler needs is prepared by install(); the handler itself only uses
/// async-signal-safe calls (and dladdr for the symbol names).
namespace CrashHandler {

/// Installs (or re-installs with a new name) the handler for this process. Main thread, at start.
void install(const QString &applicationName);

/// The folder the crash logs of this process go to.
QString crashLogFolder();

} // namespace CrashHandler
