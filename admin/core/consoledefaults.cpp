/*
 * Answers settings lookups from two in-memory maps, the user's stored values and the registered
 * fallbacks, and carries the stored ones to and from a property list. The constructor fills the
 * stored map from disk. After that, lookups and changes touch memory only, so a change outlives
 * the process only once synchronize() has written it. One mutex covers both maps.
 */
#include "consoledefaults.h"

#include "consoleinfo.h"
#include "propertylist.h"
#include "vslocalpaths.h"

ConsoleDefaults::ConsoleDefaults() : m_values(PropertyList::readDictionary(path()).valueOr({})) {}

QString ConsoleDefaults::path()
{
    return VSLocalPaths::prefsDirectory(true) + QLatin1Char('/') + ConsoleInfo::bundleIdentifier + QStringLiteral(".plist");
}

QVariantMap ConsoleDefaults::registeredDefaults()
{
    return {
        {QStringLiteral("SUCheckAtStartup"), true},
        {QStringLiteral("faultlensLogTableSortedColumn"), QStringLiteral("date")},
        {QStringLiteral("faultlensLogTableSortedDescending"), true},
        {QStringLiteral("settlewiseBackupTableSortedColumn"), QStringLiteral("name")},
        {QStringLiteral("settlewiseBackupTableSortedDescending"), false},
        {QStringLiteral("extendryOutlineSortedColumn"), QStringLiteral("name")},
        {QStringLiteral("extendryOutlineSortedDescending"), false},
        {QStringLiteral("chorewheelOutlineSortedColumn"), QStringLiteral("taskDescription")},
        {QStringLiteral("chorewheelOutlineSortedDescending"), false},
        {QStringLiteral("errorLogTableSortedColumn"), QStringLiteral("date")},
        {QStringLiteral("errorLogTableSortedDescending"), true},
        {QStringLiteral("authAddKeychain"), 1},
        {QStringLiteral("autoRefresh"), 1},
        // The server the error log is sent to; "https://..." sends it encrypted.
        {QStringLiteral("errorLogUploadServer"), QStringLiteral("http://www.vellastone.com")},
    };
}

QVariant ConsoleDefaults::objectForKey(const QString &key) const
{
    std::scoped_lock lock(m_mutex);
    const auto stored = m_values.constFind(key);
    // A stored value wins even when it is 0 or false: with "authAddKeychain" registered as 1 and
    // stored as 0, the answer is 0. A key in neither map gives an invalid QVariant.
    return stored != m_values.cend() ? *stored : m_registered.value(key);
}

void ConsoleDefaults::setObject(const QVariant &value, const QString &key)
{
    std::scoped_lock lock(m_mutex);
    // An invalid or null value counts as a removal, so the registered default shows through again.
    if (value.isValid() && !value.isNull())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

void ConsoleDefaults::removeObjectForKey(const QString &key)
{
    std::scoped_lock lock(m_mutex);
    m_values.remove(key);
}

void ConsoleDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::scoped_lock lock(m_mutex);
    // Merges key by key: a later registration replaces the same key and leaves the others
    // standing.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool ConsoleDefaults::synchronize()
{
    QVariantMap values;
    {
        // The lock is held for the copy only, so other threads need not wait for the disk. A
        // change made during the write goes out with the next synchronize().
        std::scoped_lock lock(m_mutex);
        values = m_values;
    }
    return PropertyList::writeFile(path(), values).ok();
}
