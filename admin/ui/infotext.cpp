/*
 * Turns a client's reported configuration and system facts into lines of text. The two version
 * lines come first, each with a fallback wording, then the facts sorted by name. Values of an
 * unexpected type are treated as absent, so malformed data shortens the text and does not stop it.
 */
#include "infotext.h"

#include <algorithm>

namespace {
// Numbers, lists and other types give an empty string here, even where QVariant could convert
// them.
QString textValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// A version number as the agent sent it: an integer or a text.
QString numberText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toString();
    default:
        return {};
    }
}
} // namespace

QString clientInfoText(const QVariantMap &configuration, const QVariant &systemSpecs)
{
    QString text;
    const QString version = textValue(configuration.value(QStringLiteral("versionString")));
    if (!version.isEmpty())
        text += QStringLiteral("Client version: %1 (%2)\n").arg(version, numberText(configuration.value(QStringLiteral("version"))));
    else
        text += QStringLiteral("Client version: Unknown\n");
    const QString mdwkVersion = textValue(configuration.value(QStringLiteral("mdwkVersionString")));
    if (!mdwkVersion.isEmpty())
        text += QStringLiteral("Mendwick version: %1 (%2)\n")
                    .arg(mdwkVersion, numberText(configuration.value(QStringLiteral("mdwkVersion"))));
    else
        text += QStringLiteral("Mendwick is not installed\n");

    // Anything but a map becomes an empty one, leaving just the version lines.
    const QVariantMap specs = systemSpecs.typeId() == QMetaType::QVariantMap ? systemSpecs.toMap() : QVariantMap();
    QStringList keys = specs.keys();
    // Ignoring case puts "cpu" before "Memory"; plain comparison would place capitals first.
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    for (const QString &key : keys) {
        const QString value = textValue(specs.value(key));
        if (!value.isEmpty())
            text += QStringLiteral("%1: %2\n").arg(key, value);
    }
    return text;
}
