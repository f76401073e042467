#pragma once

#include <QByteArray>
#include <QString>

/// Computer icons of workstations: the model pictures the console ships, chosen by the Mac model
/// named in a DNS-SD TXT record, and the two icon caches (by host name) of the
/// console's cache folder, "serviceicons.cache.plist" (16 x 16) and
/// "serviceicons-large.cache.plist" (48 x 48). Icons are image data, as the files and the
/// agents hold them; drawing them is the window's work.
///
/// Thread-safe: one lock per cache file keeps read-update-write of the file apart; no lock is
/// held while an agent is asked (callers fetch between lookup() and store()).
class ServiceIcons
{
public:
    enum class Cache { Small, Large };

    /// The model icon file for a model identifier by the fixed rule table ("MacPro4,1" ->
    /// "com.apple.macpro.icns"); empty when no rule matches.
    static QString iconFileForMacModel(const QString &model);
    /// Logs "Getting icon for machine type %@..." and gives the picture the console ships for
    /// that file (PNG); empty when no rule matches.
    static QByteArray iconForMacModel(const QString &model);
    /// Whether `data` decodes as a picture. Only pictures are shown and cached.
    static bool isImage(const QByteArray &data);

    /// The cached icon of `hostname`; empty when none (or the file is missing or unreadable).
    static QByteArray lookup(Cache cache, const QString &hostname);
    /// Adds `data` under `hostname` and rewrites the file whole, atomically.
    static bool store(Cache cache, const QString &hostname, const QByteArray &data);
    static QString cachePath(Cache cache);
};
