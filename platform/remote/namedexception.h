#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>

#include <exception>

/// The exception that crosses the remote boundary: a short identifying name (such as
/// "NSPortTimeoutException") and a free reason text. It never leaves the remote layer's value
/// forms (RemoteProxy::tryCall() and its kin): they turn it into a Failure that keeps the name
/// and reason apart; see VSException for the uniform log line written from that Failure.
class NamedException : public std::exception
{
public:
    NamedException(QString name, QString reason)
        : m_name(std::move(name)), m_reason(std::move(reason)),
          m_what((m_name + QStringLiteral(": ") + m_reason).toUtf8())
    {}

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_name;
    QString m_reason;
    QByteArray m_what;
};

/// Names the system's code tells apart.
namespace ExceptionName {
inline const QString portTimeout = QStringLiteral("NSPortTimeoutException");
inline const QString invalidArgument = QStringLiteral("NSInvalidArgumentException");
inline const QString connectionLost = QStringLiteral("NSInvalidReceivePortException");
inline const QString generic = QStringLiteral("NSGenericException");
} // namespace ExceptionName

/// The name and reason of any exception: a NamedException's own; for a standard one the name of
/// its kind ("NSMallocException", "NSRangeException", "NSInvalidArgumentException", else
/// "NSGenericException") and its what().
CaughtException caughtException(const std::exception &exception);
