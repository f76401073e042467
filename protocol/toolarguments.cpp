/*
 * Decides which values may become arguments of a tool and wraps those that pass. The single-value
 * check() fails with a fragment such as "is empty", which the list form puts after the value in
 * printable form. The ToolArgument factories here test first and reach the private constructor
 * only on success. inside() also stores the permitted folders, so that recheck() can repeat the
 * confinement test right before the tool starts; arguments without folders pass it untested.
 */
#include "toolarguments.h"

#include "folderconfinement.h"
#include "propertylist.h"

#include <QList>
#include <QStringView>

#include <optional>

namespace ToolArguments {

namespace {

// Gives the reason for the first control character found, or nothing. NUL and line breaks belong
// to the same Unicode category as the rest and are tested first just to name them more exactly:
// "a\tb" falls through to the general reason.
std::optional<QString> controlCharacterOf(const QString &value)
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

// Plain ASCII ranges instead of QChar's letter test, which would also let in letters such as "é".
// "-" is permitted here because check() has already refused it as the first character.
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
        // Two hexadecimal digits, padded with 0: a line feed, U+000A, becomes \x0a.
        if (c.category() == QChar::Other_Control || c == QChar(0))
            text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            text += c;
    }
    return text;
}

} // namespace

// The rules common to every kind come first, so the switch below can rely on a value that is not
// empty, does not begin with "-" and holds no control characters.
Result<void> check(const QString &value, Kind kind)
{
    if (value.isEmpty())
        return Failure{QStringLiteral("is empty")};
    if (value.startsWith(QLatin1Char('-')))
        return Failure{QStringLiteral("begins with \"-\"")};
    if (auto control = controlCharacterOf(value))
        return Failure{*control};
    switch (kind) {
    case Kind::Identifier:
        if (value.startsWith(QLatin1Char('.')) || value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char(':')))
            return Failure{QStringLiteral("does not begin with a letter or a digit")};
        // Each dot alone is a permitted character, so "a..b" would pass the loop below; the pair
        // needs its own test.
        if (value.contains(QLatin1String("..")))
            return Failure{QStringLiteral("holds \"..\"")};
        for (const QChar c : value) {
            if (!isIdentifierCharacter(c))
                return Failure{QStringLiteral("holds \"%1\"").arg(c)};
        }
        return {};
    case Kind::FileName:
        // Only these two exact names are refused. Other names with a leading dot, such as
        // ".profile", are ordinary file names here.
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

// Stops at the first refused value; an empty list succeeds. The message joins value and reason,
// for example "-x" begins with "-".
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

// Refusing a leading dot also covers "." and "..", so they need no test of their own.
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
    // Without this early return the split would yield one empty key, and the empty list would be
    // refused below.
    if (keys.isEmpty())
        return true;
    // The split keeps empty parts, which is what exposes a stray comma: "stp," gives "stp" and an
    // empty key. The parts are views into `keys`, not copies.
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

Result<ToolArgument> ToolArgument::checked(const QString &value, ToolArguments::Kind kind)
{
    // The value is put into a list of one to reach the overload whose failure names the value; the
    // single-value form would give the reason alone.
    if (const Result<void> allowed = ToolArguments::check(QStringList{value}, kind); !allowed)
        return allowed.failure();
    return ToolArgument(value);
}

Result<ToolArgument> ToolArgument::checkedOrEmpty(const QString &value, ToolArguments::Kind kind)
{
    // Tested before checked(), which refuses an empty value for every kind. The fixed "" makes the
    // argument's text non-null even when a null QString came in.
    if (value.isEmpty())
        return ToolArgument(QStringLiteral(""));
    return checked(value, kind);
}

Result<ToolArgument> ToolArgument::oneOf(const QString &value, const QStringList &allowed)
{
    if (const Result<void> listed = ToolArguments::checkOneOf(value, allowed); !listed)
        return listed.failure();
    return ToolArgument(value);
}

Result<ToolArgument> ToolArgument::number(qint64 value)
{
    // The minus sign is the one way a decimal number could begin with "-", so refusing negative
    // values makes a further check needless.
    if (value < 0)
        return Failure{QStringLiteral("%1 is negative").arg(value)};
    return ToolArgument(QString::number(value));
}

Result<ToolArgument> ToolArgument::path(const QString &path)
{
    if (!path.startsWith(u'/'))
        return Failure{QStringLiteral("\"%1\" is not an absolute path").arg(ToolArguments::printable(path))};
    // The leading "/" rules out an option but says nothing of the rest: "/tmp/a\n-rf" gets this
    // far and is refused here.
    if (auto control = ToolArguments::controlCharacterOf(path))
        return Failure{QStringLiteral("\"%1\" %2").arg(ToolArguments::printable(path), *control)};
    return ToolArgument(path);
}

Result<ToolArgument> ToolArgument::inside(const QString &path, const QStringList &folders)
{
    // Run first, so that the folder test is given an absolute path without control characters, and
    // so that a malformed path is reported as such and not as lying outside.
    Result<ToolArgument> argument = ToolArgument::path(path);
    if (!argument)
        return argument;
    if (!FolderConfinement::isInside(path, folders))
        return Failure{QStringLiteral("\"%1\" lies outside its folders").arg(ToolArguments::printable(path))};
    // Storing the folders is what marks the argument for recheck(); with the text alone it would
    // be passed over there.
    return ToolArgument(path, folders);
}

Result<ToolArgument> ToolArgument::propertyListText(const QVariant &value)
{
    // The type must match exactly: a QVariant holding a QStringList is refused, not converted. A
    // bare text is refused because, unlike a dictionary or a list, it has no opening bracket to
    // keep a leading "-" from coming first.
    if (value.typeId() != QMetaType::QVariantMap && value.typeId() != QMetaType::QVariantList)
        return Failure{QStringLiteral("not a dictionary or a list")};
    // The result is not sent through check(), which would refuse the line breaks of its own
    // layout: {k: "-v\n"} is written over three lines, with the break inside the value escaped.
    return ToolArgument(PropertyList::toOldStyleText(value));
}

namespace ToolArguments {

// One text for each argument, in order, with empty ones kept, so that the positions the tool sees
// match the list.
QStringList texts(const ToolArgumentList &arguments)
{
    QStringList list;
    list.reserve(arguments.size());
    for (const ToolArgument &argument : arguments)
        list << argument.text();
    return list;
}

Result<void> recheck(const ToolArgumentList &arguments)
{
    for (const ToolArgument &argument : arguments) {
        // The order of the two conditions matters: an argument without folders is skipped before
        // the confinement test, which would otherwise be asked about options and numbers too.
        if (!argument.confinedTo().isEmpty() && !FolderConfinement::isInside(argument.text(), argument.confinedTo()))
            return Failure{QStringLiteral("\"%1\" no longer lies inside its folders").arg(printable(argument.text()))};
    }
    return {};
}

} // namespace ToolArguments
