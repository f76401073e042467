#include "consoleinfo.h"

QVariantMap ConsoleInfo::infoDictionary()
{
    return {
        {QStringLiteral("CFBundleIdentifier"), bundleIdentifier},
        {QStringLiteral("CFBundleName"), QStringLiteral("Mendwick Network Admin")},
        {QStringLiteral("CFBundleVersion"), QStringLiteral("1100")},
        {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.1")},
        {QStringLiteral("VSMinClientVersion"), QStringLiteral("1030")},
        {QStringLiteral("VSMinMDWKVersion"), QStringLiteral("100")},
    };
}

QVariant ConsoleInfo::objectForInfoDictionaryKey(const QString &key)
{
    return infoDictionary().value(key);
}
