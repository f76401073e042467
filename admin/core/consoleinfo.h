#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

/// The console's information dictionary (what an application bundle's Info.plist holds):
/// "CFBundleIdentifier", "CFBundleVersion", "CFBundleShortVersionString", the oldest agent
/// and suite builds the console works with, "VSMinClientVersion" and "VSMinMDWKVersion", and the
/// update feed "SUFeedURL" when the machine settings name one ("ConsoleUpdateFeedURL").
/// Compiled in but for the feed; read-only.
namespace ConsoleInfo {
QVariantMap infoDictionary();
QVariant objectForInfoDictionaryKey(const QString &key);
inline const QString bundleIdentifier = QStringLiteral("com.vellastone.MDWKNetAdmin");
} // namespace ConsoleInfo
