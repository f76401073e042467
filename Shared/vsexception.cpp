#include "vsexception.h"

#include "systemconsole.h"
#include "vslog.h"

#include <new>
#include <stdexcept>

bool VSException::didTimeout(const std::exception &exception)
{
    const auto *named = dynamic_cast<const NamedException *>(&exception);
    return named && named->name() == ExceptionName::portTimeout;
}

QString VSException::nameOf(const std::exception &exception)
{
    if (const auto *named = dynamic_cast<const NamedException *>(&exception))
        return named->name();
    if (dynamic_cast<const std::bad_alloc *>(&exception))
        return QStringLiteral("NSMallocException");
    if (dynamic_cast<const std::out_of_range *>(&exception))
        return QStringLiteral("NSRangeException");
    if (dynamic_cast<const std::invalid_argument *>(&exception))
        return ExceptionName::invalidArgument;
    return ExceptionName::generic;
}

QString VSException::reasonOf(const std::exception &exception)
{
    if (const auto *named = dynamic_cast<const NamedException *>(&exception))
        return named->reason();
    return QString::fromLocal8Bit(exception.what());
}

QString VSException::logException(const std::exception &exception, const char *method)
{
    const QString line = formatTextOf(QStringLiteral("Exception in %s. %@ - %@."), method,
                                      nameOf(exception), reasonOf(exception));
    VSLog::appendLog(QStringLiteral("%@"), line);
    writeToSystemConsole(line);
    return line;
}
