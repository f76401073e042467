#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// An error as the agent reports it and the console queues it: a domain, an integer code and a
/// user info (the system's own errors, of the domain "mdwkDomain", carry their text under
/// "info"), and the error's own description where it has one. On the wire it is a dictionary
/// {"domain": text, "code": integer, "userInfo": dictionary, "description": text}; "userInfo"
/// and "description" are left out when empty. A plain value: copy freely.
struct ErrorObject
{
    static inline const QString kMdwkDomain = QStringLiteral("mdwkDomain");
    static inline const QString kInfoKey = QStringLiteral("info");

    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;
    /// The error's own description (errors of other domains show it); empty when it has none.
    QString description;

    /// An error of the system's own domain, with `info` under "info" when given.
    static ErrorObject mdwk(qint64 code, const QString &info = {});

    /// Reads the wire form: nothing for a value that is not a dictionary; keys of the wrong kind
    /// read as absent (a code by the integer reading of wirevalue.h). Outside input never fails
    /// hard here.
    static std::optional<ErrorObject> fromVariant(const QVariant &value);
    QVariant toVariant() const;

    bool operator==(const ErrorObject &other) const = default;
};
Q_DECLARE_METATYPE(ErrorObject)
