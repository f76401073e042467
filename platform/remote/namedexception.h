#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

/// The exception that crosses the remote boundary: a short identifying name (such as
/// "NSPortTimeoutException") and a free reason text. Logic above the boundary turns it into a
/// value in one place; see VSException for the uniform log line.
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
