#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

/// Update entries as a workstation's agent lists them, for the window's tests: type "pkg", size
/// "<length of the title> MB", change list "<p>Changes of <title></p>", download address
/// "https://downloads.example.com/<bundle identifier>.zip".
inline QVariantMap updateEntry(const QString &title, const QString &bundleID, const QString &group = {},
                               bool manualOnly = false)
{
    QVariantMap map{{QStringLiteral("title"), title},
                    {QStringLiteral("type"), QStringLiteral("pkg")},
                    {QStringLiteral("bundleid"), bundleID},
                    {QStringLiteral("size"), QStringLiteral("%1 MB").arg(title.size())},
                    {QStringLiteral("changelist"), QStringLiteral("<p>Changes of %1</p>").arg(title)},
                    {QStringLiteral("url"), QStringLiteral("https://downloads.example.com/%1.zip").arg(bundleID)}};
    if (!group.isEmpty())
        map.insert(QStringLiteral("groupid"), group);
    if (manualOnly)
        map.insert(QStringLiteral("manualOnly"), true);
    return map;
}

/// A workstation's answer to the listing.
inline QVariant updatesAnswer(const QVariantList &entries)
{
    return QVariantMap{{QStringLiteral("updates"), entries}};
}

/// The console's own update record.
inline QVariantMap selfUpdateRecord()
{
    return {{QStringLiteral("title"), QStringLiteral("Mendwick Network Admin 2.2")},
            {QStringLiteral("type"), QStringLiteral("admin")},
            {QStringLiteral("bundleid"), QStringLiteral("com.vellastone.MDWKNetAdmin")},
            {QStringLiteral("url"), QStringLiteral("https://downloads.example.com/admin.zip")},
            {QStringLiteral("size"), QStringLiteral("12000000")},
            {QStringLiteral("changelist"), QStringLiteral("<ul><li>Faster</li></ul>")},
            {QStringLiteral("selected"), 1}};
}
