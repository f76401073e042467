/*
 * Builds the console's information dictionary from compiled-in values plus the update feed address
 * found in the machine settings.
 */
#include "consoleinfo.h"

#include "buildversion.h"
#include "signedupdate.h"

QVariantMap ConsoleInfo::infoDictionary()
{
    QVariantMap info{
        {QStringLiteral("CFBundleIdentifier"), bundleIdentifier},
        {QStringLiteral("CFBundleName"), QStringLiteral("Mendwick Network Admin")},
        {QStringLiteral("CFBundleVersion"), QString::fromLatin1(BuildVersion::bundleVersion)},
        {QStringLiteral("CFBundleShortVersionString"), QString::fromLatin1(BuildVersion::shortVersion)},
        {QStringLiteral("VSMinClientVersion"), QStringLiteral("1030")},
        {QStringLiteral("VSMinMDWKVersion"), QStringLiteral("100")},
    };
    // The update feed is the installation's: the machine settings name it.
    const QString feed = SignedUpdate::consoleUpdateSettings().feedURL;
    // Without a feed the key is left out, so a lookup gives an invalid QVariant, not an empty
    // string.
    if (!feed.isEmpty())
        info.insert(QStringLiteral("SUFeedURL"), feed);
    return info;
}

QVariant ConsoleInfo::objectForInfoDictionaryKey(const QString &key)
{
    // Builds the whole dictionary for each lookup, asking for the update settings again every
    // time.
    return infoDictionary().value(key);
}
