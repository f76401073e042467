/*
 * Moves errors between the struct and its dictionary form, and reads loosely typed values as
 * integers or booleans. Reading a dictionary takes each key only if its type fits, and its code
 * passes through integerValueOf(), where numbers and texts alike end in the same 32-bit clamp.
 * Writing puts the fields out as they are held, without that clamp.
 */
#include "errorobject.h"


#include <cmath>
#include <limits>

namespace {
qint64 clamp32(double value)
{
    // NaN compares false with both limits, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(value))
        return 0;
    if (value > double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value < double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
    return qint64(value);
}

qint64 leadingInteger(const QString &text)
{
    int i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Summed as a double so that a long run of digits grows large instead of overflowing an
    // integer; the clamp then cuts it to the limit. A text without digits after the sign, such as
    // "-" or "- 5", leaves 0.
    double value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return clamp32(negative ? -value : value);
}
} // namespace

ErrorObject ErrorObject::mdwk(qint64 code, const QString &info)
{
    ErrorObject error;
    error.domain = kMdwkDomain;
    error.code = code;
    // Tests for null, not for empty: the default argument adds no "info" key, while an empty but
    // non-null text is stored.
    if (!info.isNull())
        error.userInfo.insert(QStringLiteral("info"), info);
    return error;
}

ErrorObject ErrorObject::fromVariant(const QVariant &value)
{
    ErrorObject error;
    if (value.typeId() != QMetaType::QVariantMap)
        return error;
    const QVariantMap map = value.toMap();
    if (map.value(QStringLiteral("domain")).typeId() == QMetaType::QString)
        error.domain = map.value(QStringLiteral("domain")).toString();
    // A missing code is an invalid variant, which integerValueOf() turns into 0.
    error.code = integerValueOf(map.value(QStringLiteral("code")));
    if (map.value(QStringLiteral("userInfo")).typeId() == QMetaType::QVariantMap)
        error.userInfo = map.value(QStringLiteral("userInfo")).toMap();
    if (map.value(QStringLiteral("description")).typeId() == QMetaType::QString)
        error.description = map.value(QStringLiteral("description")).toString();
    return error;
}

QVariant ErrorObject::toVariant() const
{
    QVariantMap map{{QStringLiteral("domain"), domain}, {QStringLiteral("code"), code}};
    if (!userInfo.isEmpty())
        map.insert(QStringLiteral("userInfo"), userInfo);
    if (!description.isEmpty())
        map.insert(QStringLiteral("description"), description);
    return map;
}

qint64 integerValueOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        // The detour through double can round large 64-bit values, but only far outside the range
        // that clamp32() lets through.
        return clamp32(value.toDouble());
    case QMetaType::QString:
        return leadingInteger(value.toString());
    case QMetaType::QByteArray:
        return leadingInteger(QString::fromUtf8(value.toByteArray()));
    default:
        return 0;
    }
}

bool boolValueOf(const QVariant &value)
{
    // Only the first letter after trimming counts, so "yes" and "T" are true. Other texts go by
    // their number: "no" gives 0 and is false, "2" is true.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive) || text.startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
            return true;
    }
    return integerValueOf(value) != 0;
}
