/*
 * Turns a job's property list into a checked LaunchJob and answers what is asked of it later:
 * whether an ended program is started again, and how the label reads as a file or unit name. Data
 * goes from the file through the property list parser to a check, key by key, that stops at the
 * first bad one, so a caller gets either a whole job or a Failure. Optional keys that are absent
 * leave the defaults of the struct in place.
 */
#include "launchjob.h"

#include "propertylist.h"

#include <QDir>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace {

constexpr qint64 kMaxJobFileBytes = 1024 * 1024;
// Counted in UTF-16 units of the raw label, before escapedLabel makes four characters of each byte
// it escapes.
constexpr int kMaxLabelLength = 200;

// Compares the exact type and converts nothing, so the text "true" is no boolean here although
// QVariant could convert it. A missing key reads as an invalid QVariant, which matches none of the
// types asked for.
bool isType(const QVariant &value, QMetaType::Type type)
{
    return value.metaType().id() == type;
}

// Covers U+0000 to U+001F and U+007F to U+009F, newline among them. SystemdUnit writes paths
// unquoted and relies on this check: a newline there would begin another setting.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

Failure badKey(const char *key, const char *why)
{
    return Failure{QStringLiteral("Invalid job: \"%1\" %2.").arg(QLatin1String(key), QLatin1String(why)), 1};
}

// Looks at the text only: the path need not exist, and ".." is not resolved. An empty text has no
// leading slash and is refused.
bool isAbsoluteCleanPath(const QString &path)
{
    return path.startsWith(u'/') && !hasControlCharacter(path);
}

// Out-of-range numbers are pulled to the nearest limit, not refused: -5 gives 0 and 100000 gives
// 86400. Clamping happens in 64 bits, before the cast to int could cut a large value.
std::optional<int> wholeSeconds(const QVariant &value)
{
    if (isType(value, QMetaType::LongLong) || isType(value, QMetaType::Int))
        return int(std::clamp<qint64>(value.toLongLong(), 0, 24 * 3600));
    return std::nullopt;
}

} // namespace

bool LaunchJob::shouldRestart(int status, bool signalled) const
{
    const bool successful = !signalled && status == 0;
    switch (keepAlive) {
    case KeepAlive::Never:
        return false;
    case KeepAlive::Always:
        return true;
    case KeepAlive::AfterFailure:
        return !successful;
    case KeepAlive::AfterSuccess:
        return successful;
    }
    return false;
}

// The backslash is escaped too, so two different labels cannot end up with the same name. "a/b"
// becomes "a\x2fb" and stays one path component; ".x" becomes "\x2ex", which is no hidden file.
QString LaunchJob::escapedLabel(const QString &label)
{
    QString escaped;
    const QByteArray bytes = label.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                        || c == '-' || (c == '.' && i > 0);
        if (plain)
            escaped += QLatin1Char(c);
        else
            escaped += QStringLiteral("\\x%1").arg(uint(uchar(c)), 2, 16, QLatin1Char('0'));
    }
    return escaped;
}

Result<LaunchJob> LaunchJob::fromPropertyList(const QVariant &plist)
{
    if (!isType(plist, QMetaType::QVariantMap))
        return Failure{QStringLiteral("Invalid job: the property list is not a dictionary."), 1};
    const QVariantMap map = plist.toMap();
    LaunchJob job;

    const QVariant label = map.value(QStringLiteral("Label"));
    if (!isType(label, QMetaType::QString) || label.toString().isEmpty())
        return badKey("Label", "is missing or not a text");
    job.label = label.toString();
    if (job.label.size() > kMaxLabelLength || hasControlCharacter(job.label))
        return badKey("Label", "is too long or holds control characters");

    if (map.contains(QStringLiteral("ProgramArguments"))) {
        const QVariant arguments = map.value(QStringLiteral("ProgramArguments"));
        if (!isType(arguments, QMetaType::QVariantList))
            return badKey("ProgramArguments", "is not an array");
        for (const QVariant &argument : arguments.toList()) {
            if (!isType(argument, QMetaType::QString))
                return badKey("ProgramArguments", "holds something other than text");
            job.arguments << argument.toString();
        }
    }
    // Program decides what is executed and leaves arguments[0] as given; without it the first
    // argument serves as both. A Program that is present but empty does not fall back and fails
    // just below.
    if (map.contains(QStringLiteral("Program"))) {
        const QVariant program = map.value(QStringLiteral("Program"));
        if (!isType(program, QMetaType::QString))
            return badKey("Program", "is not a text");
        job.program = program.toString();
    } else if (!job.arguments.isEmpty()) {
        job.program = job.arguments.first();
    }
    if (job.program.isEmpty())
        return badKey("Program", "is missing (and so is \"ProgramArguments\")");
    if (!isAbsoluteCleanPath(job.program))
        return badKey("Program", "is not an absolute path");
    if (job.arguments.isEmpty())
        job.arguments << job.program;

    auto optionalPath = [&](const char *key, QString &out) -> Result<void> {
        if (!map.contains(QLatin1String(key)))
            return {};
        const QVariant value = map.value(QLatin1String(key));
        if (!isType(value, QMetaType::QString) || !isAbsoluteCleanPath(value.toString()))
            return badKey(key, "is not an absolute path");
        out = value.toString();
        return {};
    };
    for (const auto &[key, out] : {std::pair<const char *, QString *>{"WorkingDirectory", &job.workingDirectory},
                                   {"StandardOutPath", &job.standardOutPath},
                                   {"StandardErrorPath", &job.standardErrorPath}}) {
        if (const Result<void> read = optionalPath(key, *out); !read)
            return read.failure();
    }

    if (map.contains(QStringLiteral("RunAtLoad"))) {
        const QVariant runAtLoad = map.value(QStringLiteral("RunAtLoad"));
        if (!isType(runAtLoad, QMetaType::Bool))
            return badKey("RunAtLoad", "is not a boolean");
        job.runAtLoad = runAtLoad.toBool();
    }

    if (map.contains(QStringLiteral("KeepAlive"))) {
        const QVariant keepAlive = map.value(QStringLiteral("KeepAlive"));
        if (isType(keepAlive, QMetaType::Bool)) {
            job.keepAlive = keepAlive.toBool() ? KeepAlive::Always : KeepAlive::Never;
        } else if (isType(keepAlive, QMetaType::QVariantMap)) {
            // A dictionary without SuccessfulExit keeps the default, Never; other keys in it are
            // not looked at.
            const QVariant successfulExit = keepAlive.toMap().value(QStringLiteral("SuccessfulExit"));
            if (isType(successfulExit, QMetaType::Bool))
                job.keepAlive = successfulExit.toBool() ? KeepAlive::AfterSuccess : KeepAlive::AfterFailure;
            else if (successfulExit.isValid())
                return badKey("KeepAlive", "has a \"SuccessfulExit\" that is not a boolean");
        } else {
            return badKey("KeepAlive", "is neither a boolean nor a dictionary");
        }
    }

    for (const auto &[key, out] : {std::pair<const char *, int *>{"ThrottleInterval", &job.throttleSeconds},
                                   {"ExitTimeOut", &job.exitTimeoutSeconds}}) {
        if (!map.contains(QLatin1String(key)))
            continue;
        const std::optional<int> seconds = wholeSeconds(map.value(QLatin1String(key)));
        if (!seconds)
            return badKey(key, "is not an integer");
        *out = *seconds;
    }

    if (map.contains(QStringLiteral("EnvironmentVariables"))) {
        const QVariant environment = map.value(QStringLiteral("EnvironmentVariables"));
        if (!isType(environment, QMetaType::QVariantMap))
            return badKey("EnvironmentVariables", "is not a dictionary");
        const QVariantMap variables = environment.toMap();
        // A "=" in a name would move the split of NAME=VALUE: name "A=B" with value "C" would read
        // as A with "B=C". Control characters are refused in names only; SystemdUnit::quoted
        // escapes those in values.
        for (auto it = variables.constBegin(); it != variables.constEnd(); ++it) {
            if (!isType(it.value(), QMetaType::QString) || it.key().isEmpty() || it.key().contains(u'=')
                || hasControlCharacter(it.key()))
                return badKey("EnvironmentVariables", "holds a bad name or a value that is not a text");
            job.environment.insert(it.key(), it.value().toString());
        }
    }
    return job;
}

// Code 2 means that the file could not be read as a property list; a job that fails the checks
// keeps the code 1 from fromPropertyList. Both messages get the path in front, since loading a
// folder can go through several files.
Result<LaunchJob> LaunchJob::readFile(const QString &path)
{
    const Result<QVariant> plist = PropertyList::readFile(path, kMaxJobFileBytes);
    if (!plist.ok())
        return Failure{QStringLiteral("%1: %2").arg(path, plist.errorText()), 2};
    Result<LaunchJob> job = fromPropertyList(plist.value());
    if (!job.ok())
        return Failure{QStringLiteral("%1: %2").arg(path, job.errorText()), job.failure().code};
    return job;
}
