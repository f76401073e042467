#pragma once

#include "namedexception.h"

#include <QString>

#include <exception>

/// The uniform exception line of every program, and the remote time-out test.
class VSException
{
public:
    /// True exactly when the exception is named "NSPortTimeoutException" (case-sensitive).
    static bool didTimeout(const std::exception &exception);

    /// Writes "Exception in <method>. <name> - <reason>." literally to the application log and
    /// to the system console, and returns the line. `method` names the catching operation,
    /// "-[Class selector]" or "+[Class selector]".
    static QString logException(const std::exception &exception, const char *method);

    /// The name and reason of any exception: a NamedException's own, "std::exception" (or the
    /// standard type's name) and what() for the others.
    static QString nameOf(const std::exception &exception);
    static QString reasonOf(const std::exception &exception);
};
