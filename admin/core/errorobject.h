#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

/// An error as agents report it and the console queues it: a domain, an integer code and a
/// user info (the system's own errors, of the domain "mdwkDomain", carry their text under
/// "info"). On the wire it is a dictionary {"domain": text, "code": integer, "userInfo":
/// dictionary, "description": text}, every key optional. A plain value: copy freely.
struct ErrorObject
{
    static inline const QString kMdwkDomain = QStringLiteral("mdwkDomain");

    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;
    /// The error's own description (errors of other domains show it); empty when it has none.
    QString description;

    static ErrorObject mdwk(qint64 code, const QString &info = {});

    /// Reads the wire form. Anything that is not a dictionary, and keys of the wrong kind, read
    /// as absent: outside input never fails here.
    static ErrorObject fromVariant(const QVariant &value);
    QVariant toVariant() const;
};
Q_DECLARE_METATYPE(ErrorObject)

/// The integer value of a property-list value as the system reads numbers from configurations
/// and information files: numbers as they are (reals truncated), booleans as 0 and 1, texts by
/// their leading decimal integer after white space ("1030", " 12abc" = 12, "Unknown" = 0),
/// anything else 0. Values past the 32-bit range are clamped to it.
qint64 integerValueOf(const QVariant &value);
/// The boolean value in the same sense: numbers and texts by their integer value (texts also
/// "YES"/"true" with any case), anything else false.
bool boolValueOf(const QVariant &value);
