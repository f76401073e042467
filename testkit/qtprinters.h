/*
 * Overloads that GoogleTest finds by argument-dependent lookup when it prints a value, hence their
 * place in the namespace of the Qt types.
 */
#pragma once

// Readable GoogleTest messages for Qt values.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &value, std::ostream *out)
{
    *out << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QByteArray &value, std::ostream *out)
{
    // Keeps failure messages short: 600 bytes print as their size and the first 256.
    if (value.size() > 512)
        *out << "QByteArray(" << value.size() << " bytes: \"" << value.left(256).toStdString() << "\"...)";
    else
        *out << "QByteArray(\"" << value.toStdString() << "\")";
}
inline void PrintTo(const QStringList &value, std::ostream *out)
{
    *out << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
void PrintTo(const QVariant &value, std::ostream *out);
QT_END_NAMESPACE
