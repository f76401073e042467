#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <type_traits>

/// printf-style formatting with "%@" for any value's text, as the system's log lines are written.
/// Understands %@, %s, %c, %d, %i, %u, %x, %X, %o, %f, %e, %g (with flags, width, precision and
/// the l/ll/q/h/z length modifiers) and %%. A missing value formats as "(null)"; a specifier
/// it does not know is written as it stands. Values are never read as formats.
QString formatText(const QString &format, const QVariantList &values);

/// The text of a value for "%@": strings as they are, numbers in their shortest form, lists and
/// dictionaries in the old-style property-list form.
QString describeValue(const QVariant &value);

namespace textformat_detail {
template <typename T>
QVariant toVariant(const T &value)
{
    if constexpr (std::is_same_v<T, QVariant>)
        return value;
    else if constexpr (std::is_array_v<T>)
        return QVariant(QString::fromUtf8(value));
    else if constexpr (std::is_convertible_v<T, const char *>)
        return value ? QVariant(QString::fromUtf8(value)) : QVariant();
    else if constexpr (std::is_same_v<T, QLatin1String> || std::is_same_v<T, QStringView>)
        return QVariant(value.toString());
    else if constexpr (std::is_enum_v<T>)
        return QVariant::fromValue(static_cast<qint64>(value));
    else
        return QVariant::fromValue(value);
}
} // namespace textformat_detail

template <typename... Args>
QString formatTextOf(const QString &format, const Args &...values)
{
    return formatText(format, QVariantList{textformat_detail::toVariant(values)...});
}
