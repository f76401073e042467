#pragma once

#include "namedexception.h"
#include "result.h"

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
    /// The same line for a failure of the remote layer's value forms (RemoteProxy::tryCall()
    /// and its kin), from the exception's name and reason it keeps. A failure that kept none
    /// is logged as a generic exception with its text as the reason.
    static QString logFailure(const Failure &failure, const char *method);
    /// The reason of the exception a failure of those value forms keeps, else its text.
    static QString reasonOf(const Failure &failure);

private:
    static QString writeLine(const char *method, const CaughtException &exception);
};
