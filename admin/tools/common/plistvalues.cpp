/*
 * Compares property list values by meaning rather than by exact Qt type. Each value is first
 * sorted into a kind; numbers are compared across their kinds, other values only within the same
 * kind, and lists and dictionaries recurse through plistValuesEqual(). The small helpers at the
 * end reuse the same kinds or the shared conversions.
 */
#include "plistvalues.h"


#include <QDateTime>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>

namespace {

enum class Kind { Missing, Integer, Unsigned, Real, Text, Data, Date, List, Dictionary, Other };

// Folds Qt types that mean the same into one kind. A bool is an Integer, so true equals 1 and
// isPlistNumber() accepts it; an unlisted type is Missing when null, otherwise Other.
Kind kindOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Kind::Missing;
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return Kind::Integer;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return Kind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QString:
        return Kind::Text;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
        return Kind::Date;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::List;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dictionary;
    default:
        return value.isNull() ? Kind::Missing : Kind::Other;
    }
}

bool isNumberKind(Kind kind)
{
    return kind == Kind::Integer || kind == Kind::Unsigned || kind == Kind::Real;
}

bool numbersEqual(const QVariant &a, Kind ka, const QVariant &b, Kind kb)
{
    // One real is enough to compare both as doubles, so integer 2 equals real 2.0. A NaN equals
    // nothing, itself included.
    if (ka == Kind::Real || kb == Kind::Real)
        return a.toDouble() == b.toDouble();
    // Both integral: a large unsigned value is never equal to a negative one.
    if (ka == Kind::Unsigned && kb == Kind::Unsigned)
        return a.toULongLong() == b.toULongLong();
    // The two names hold only for a mixed pair; two signed values are settled just below, before
    // either name is relied on.
    const QVariant &unsignedOne = ka == Kind::Unsigned ? a : b;
    const QVariant &signedOne = ka == Kind::Unsigned ? b : a;
    if (ka == Kind::Integer && kb == Kind::Integer)
        return a.toLongLong() == b.toLongLong();
    // The sign is tested before the cast: -1 cast to quint64 is 18446744073709551615 and would
    // otherwise equal that unsigned value.
    const qint64 s = signedOne.toLongLong();
    return s >= 0 && quint64(s) == unsignedOne.toULongLong();
}

QVariantMap mapOf(const QVariant &value)
{
    // A hash is copied into a map, so that a dictionary compares the same whichever container
    // holds it.
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return value.toMap();
}

} // namespace

bool plistValuesEqual(const QVariant &a, const QVariant &b)
{
    const Kind ka = kindOf(a);
    const Kind kb = kindOf(b);
    // Must come before the kinds are compared, since an int 1 and an unsigned 1 differ in kind yet
    // are equal.
    if (isNumberKind(ka) && isNumberKind(kb))
        return numbersEqual(a, ka, b, kb);
    if (ka != kb)
        return false;
    switch (ka) {
    // An invalid variant, a nullptr and a null of an unlisted type all equal each other.
    case Kind::Missing:
        return true;
    case Kind::Text:
        return a.toString() == b.toString();
    case Kind::Data:
        return a.toByteArray() == b.toByteArray();
    case Kind::Date:
        return a.toDateTime() == b.toDateTime();
    case Kind::List: {
        // A string list becomes a list of variants here, so it can equal a variant list with the
        // same texts in the same order.
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i) {
            if (!plistValuesEqual(la.at(i), lb.at(i)))
                return false;
        }
        return true;
    }
    case Kind::Dictionary: {
        const QVariantMap ma = mapOf(a);
        const QVariantMap mb = mapOf(b);
        // Keys are unique, so with equal sizes it is enough to find each key of `ma` in `mb`; no
        // key of `mb` can be left over.
        if (ma.size() != mb.size())
            return false;
        for (auto it = ma.cbegin(); it != ma.cend(); ++it) {
            const auto other = mb.constFind(it.key());
            // A key that is absent differs from one that is present with a null value.
            if (other == mb.cend() || !plistValuesEqual(it.value(), other.value()))
                return false;
        }
        return true;
    }
    case Kind::Other:
        return a == b;
    // The number kinds do not get this far: two numbers were compared above, and a number with
    // anything else differs in kind.
    default:
        return false;
    }
}

bool isPlistNumber(const QVariant &value)
{
    return isNumberKind(kindOf(value));
}

qint64 integerOfText(const QString &text)
{
    return integerOf(QVariant(text));
}

QString textOfValue(const QVariant &value)
{
    // Where argumentOf() gives nothing the result is an empty string, so a caller cannot tell that
    // case from an empty text.
    return argumentOf(value).value_or(QString());
}
