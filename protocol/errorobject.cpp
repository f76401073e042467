/*
 * Converts error values to and from their dictionary form. Reading goes through the tolerant
 * readers of wirevalue.h, so an unusable field comes out empty or 0, and only a value that is no
 * dictionary gives nothing.
 */
#include "errorobject.h"

#include "wirevalue.h"

ErrorObject ErrorObject::mdwk(qint64 code, const QString &info)
{
    ErrorObject error;
    error.domain = kMdwkDomain;
    error.code = code;
    // Tests for null, not empty: an omitted `info` leaves userInfo empty and so off the wire,
    // while an empty but non-null text is still stored.
    if (!info.isNull())
        error.userInfo.insert(kInfoKey, info);
    return error;
}

std::optional<ErrorObject> ErrorObject::fromVariant(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    ErrorObject error;
    error.domain = textOf(map.value(QStringLiteral("domain")));
    error.code = integerOf(map.value(QStringLiteral("code")));
    error.userInfo = dictionaryOf(map.value(QStringLiteral("userInfo")));
    error.description = textOf(map.value(QStringLiteral("description")));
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
