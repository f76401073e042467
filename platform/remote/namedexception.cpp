/*
 * Turns a caught exception into a name and a reason, trying NamedException first and then the
 * standard kinds.
 */
#include "namedexception.h"

#include <new>
#include <stdexcept>

CaughtException caughtException(const std::exception &exception)
{
    if (const auto *named = dynamic_cast<const NamedException *>(&exception))
        return {named->name(), named->reason()};
    QString name = ExceptionName::generic;
    // The casts match derived types too, so std::bad_array_new_length also gets this name.
    if (dynamic_cast<const std::bad_alloc *>(&exception))
        name = QStringLiteral("NSMallocException");
    else if (dynamic_cast<const std::out_of_range *>(&exception))
        name = QStringLiteral("NSRangeException");
    else if (dynamic_cast<const std::invalid_argument *>(&exception))
        name = ExceptionName::invalidArgument;
    return {name, QString::fromLocal8Bit(exception.what())};
}
