/*
 * Reduces a caught exception or a failure to a name and a reason, builds one line from them and
 * sends it to both the log and the system console through a single writer.
 */
#include "vsexception.h"

#include "systemconsole.h"
#include "vslog.h"

bool VSException::didTimeout(const std::exception &exception)
{
    // The pointer form of the cast gives null for an exception without a name, which then counts
    // as no time-out.
    const auto *named = dynamic_cast<const NamedException *>(&exception);
    return named && named->name() == ExceptionName::portTimeout;
}

QString VSException::writeLine(const char *method, const CaughtException &exception)
{
    const QString line = formatTextOf(QStringLiteral("Exception in %s. %@ - %@."), method, exception.name,
                                      exception.reason);
    // Passed as an argument rather than as the format, so a "%@" inside a reason is not expanded.
    VSLog::appendLog(QStringLiteral("%@"), line);
    writeToSystemConsole(line);
    return line;
}

QString VSException::logException(const std::exception &exception, const char *method)
{
    return writeLine(method, caughtException(exception));
}

QString VSException::reasonOf(const Failure &failure)
{
    return failure.exception ? failure.exception->reason : failure.what;
}

QString VSException::logFailure(const Failure &failure, const char *method)
{
    return writeLine(method, failure.exception.value_or(CaughtException{ExceptionName::generic, failure.what}));
}
