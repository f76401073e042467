#include "toolarguments.h"

#include <QList>
#include <QStringView>

#include <optional>

namespace ToolArguments {

namespace {

std::optional<QString> controlCharacter(const QString &value)
{
    for (const QChar c : value) {
        if (c == QChar(0))
            return QStringLiteral("holds a NUL character");
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return QStringLiteral("holds a line break");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("holds a control character");
    }
    return std::nullopt;
}

bool isIdentifierCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') || c == QLatin1Char('_')
           || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char(':');
}

/// The value as it may appear in a log line: control characters written as "\xNN".
QString printable(const QString &value)
{
    QString text;
    for (const QChar c : value) {
        if (c.category() == QChar::Other_Control || c == QChar(0))
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

} // namespace

Result<void> check(const QString &value, Kind kind)
{
    if (value.isEmpty())
        return Failure{QStringLiteral("is empty")};
    if (value.startsWith(QLatin1Char('-')))
        return Failure{QStringLiteral("begins with \"-\"")};
    if (auto control = controlCharacter(value))
        return Failure{*control};
    switch (kind) {
    case Kind::Identifier:
        if (value.startsWith(QLatin1Char('.')) || value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char(':')))
            return Failure{QStringLiteral("does not begin with a letter or a digit")};
        if (value.contains(QLatin1String("..")))
            return Failure{QStringLiteral("holds \"..\"")};
        for (const QChar c : value) {
            if (!isIdentifierCharacter(c))
                return Failure{QStringLiteral("holds \"%1\"").arg(c)};
        }
        return {};
    case Kind::FileName:
        if (value == QLatin1String(".") || value == QLatin1String(".."))
            return Failure{QStringLiteral("is not a file name")};
        if (value.contains(QLatin1Char('/')))
            return Failure{QStringLiteral("holds \"/\"")};
        return {};
    case Kind::Value:
        return {};
    }
    return {};
}

Result<void> check(const QStringList &values, Kind kind)
{
    for (const QString &value : values) {
        if (const Result<void> checked = check(value, kind); !checked)
            return Failure{QStringLiteral("\"%1\" %2").arg(printable(value), checked.errorText())};
    }
    return {};
}

Result<void> checkOneOf(const QString &value, const QStringList &allowed)
{
    if (allowed.contains(value))
        return {};
    return Failure{QStringLiteral("\"%1\" is not one of %2").arg(printable(value), allowed.join(QStringLiteral(", ")))};
}

bool isPlainBackupName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(u'.') || name.startsWith(u'-'))
        return false;
    for (const QChar c : name) {
        if (c == u'/' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool isPreferenceKeyList(const QString &keys)
{
    if (keys.isEmpty())
        return true;
    for (const QStringView key : QStringView(keys).split(u',')) {
        if (key.isEmpty())
            return false;
        for (const QChar c : key) {
            if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
                return false;
        }
    }
    return true;
}

} // namespace ToolArguments
