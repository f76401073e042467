#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>

/// The console's user defaults: the property list "com.vellastone.MDWKNetAdmin.plist" in the
/// user's Preferences folder, read at construction and written whole (atomically) by
/// synchronize(). Registered defaults answer for keys the user has stored no value for; they
/// are never written. Thread-safe.
class ConsoleDefaults final
{
public:
    /// Reads the file; a missing or unreadable one counts as empty (and is replaced whole on
    /// the next synchronize()).
    ConsoleDefaults();

    static QString path();
    /// The values registered at the console's start-up.
    static QVariantMap registeredDefaults();

    QVariant objectForKey(const QString &key) const;
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    void registerDefaults(const QVariantMap &defaults);
    /// Writes the stored values; false when the file could not be written.
    bool synchronize();

private:
    mutable std::mutex m_mutex;   // guards the maps
    QVariantMap m_values;
    QVariantMap m_registered;
};
