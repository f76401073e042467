/*
 * Turns loosely typed variants into definite C++ values by testing the exact type id first, so
 * that QVariant's own conversions apply only to the kinds a function has chosen. The lenient
 * number path runs through integerOf(), which boolOf() falls back on, and ends in clamp32();
 * wholeNumberOf() instead refuses what is not exact. argumentsOf() chains listOf() and
 * argumentOf(). The functions keep no state.
 */
#include "wirevalue.h"

#include <cmath>
#include <limits>

namespace {
qint64 clamp32(double value)
{
    // NaN would fail both comparisons below, and converting it to an integer is undefined, so it
    // is caught first.
    if (std::isnan(value))
        return 0;
    if (value > double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (value < double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint64(value);
}

qint64 leadingInteger(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // Summing in a double keeps a long run of digits from overflowing an integer: " -12abc" gives
    // 1, then 12, negated to -12, while "99999999999" ends clamped at 2147483647.
    double value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = value * 10 + (text.at(i).unicode() - '0');
    return clamp32(negative ? -value : value);
}

// Bool is left out because the callers handle flags before asking: in argumentOf(), toString()
// would write a flag as "true" instead of "1".
bool isNumber(int type)
{
    switch (type) {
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
        return true;
    default:
        return false;
    }
}
} // namespace

QString textOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

qint64 integerOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    // Integers past 2^53 may be rounded on the way through double, which does not matter because
    // they are clamped to 32 bits anyway.
    if (isNumber(type))
        return clamp32(value.toDouble());
    if (type == QMetaType::QString)
        return leadingInteger(value.toString());
    if (type == QMetaType::QByteArray)
        return leadingInteger(QString::fromUtf8(value.toByteArray()));
    return 0;
}

std::optional<qint64> wholeNumberOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (type == QMetaType::Double || type == QMetaType::Float) {
        const double real = value.toDouble();
        // The bound stays below 2^63 (about 9.22e18), so the conversion is defined; 2.0 gives 2,
        // while 1.5 and infinity give nothing.
        if (std::isfinite(real) && real == std::trunc(real) && std::abs(real) < 9.0e18)
            return qint64(real);
        return std::nullopt;
    }
    if (isNumber(type))
        return value.toLongLong();
    if (type == QMetaType::QString) {
        bool whole = false;
        const qint64 number = value.toString().trimmed().toLongLong(&whole);
        return whole ? std::optional<qint64>(number) : std::nullopt;
    }
    return std::nullopt;
}

bool boolOf(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (text.startsWith(QLatin1Char('Y'), Qt::CaseInsensitive) || text.startsWith(QLatin1Char('T'), Qt::CaseInsensitive))
            return true;
    }
    // A text such as "No" also ends here and is false, since its leading integer is 0; truncation
    // makes the real 0.5 false too.
    return integerOf(value) != 0;
}

QString pathOf(const QVariant &value)
{
    const QString text = textOf(value);
    if (!text.startsWith(QLatin1Char('/')) || text.contains(QChar(0)))
        return QString();
    return text;
}

QVariantList listOf(const QVariant &value)
{
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList ? value.toList() : QVariantList();
}

QVariantMap dictionaryOf(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

std::optional<QString> argumentOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type == QMetaType::QString)
        return value.toString();
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (isNumber(type))
        return value.toString();
    return std::nullopt;
}

QStringList argumentsOf(const QVariant &value)
{
    QStringList arguments;
    for (const QVariant &item : listOf(value)) {
        // Skipped items leave no gap: the list "-n", a dictionary, 5 becomes "-n", "5", so later
        // positions shift. An empty text is kept as an empty argument.
        if (const auto argument = argumentOf(item))
            arguments << *argument;
    }
    return arguments;
}
