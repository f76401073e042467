/*
 * Pins workstation keys by normalized name in a map that is filled from a property list on first
 * use. The methods that work with the pins take the mutex once and then call the Locked helpers,
 * which expect it to be held and must not take it again. Each of them loads before it looks at the
 * map, and a change in memory is followed by rewriting the file.
 */
#include "workstationkeys.h"

#include "programkeys.h"
#include "propertylist.h"
#include "remoteidentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

WorkstationKeys::WorkstationKeys(QString file) : m_file(std::move(file)) {}

QString WorkstationKeys::defaultFile()
{
    return QFileInfo(ProgramKeys::keyFile(ProgramKeys::kConsole)).absolutePath()
        + QStringLiteral("/Known Workstations.plist");
}

QString WorkstationKeys::normalized(const QString &name)
{
    const QString trimmed = name.trimmed().toLower();
    if (trimmed.isEmpty() || trimmed.endsWith(QLatin1Char('.')))
        return trimmed;
    // A host name gets its final dot; an address stays as it is.
    if (trimmed.contains(QLatin1Char(':')) || trimmed.front().isDigit())
        return trimmed;
    return trimmed + QLatin1Char('.');
}

Result<void> WorkstationKeys::loadLocked() const
{
    // An empty map counts as loaded too. After a failed read the optional is still unset, so the
    // next call tries the file again.
    if (m_pins)
        return {};
    if (!QFileInfo::exists(m_file)) {
        m_pins.emplace();
        return {};
    }
    const auto stored = PropertyList::readDictionary(m_file, 4 * 1024 * 1024);
    if (!stored)
        return Failure{QStringLiteral("cannot read the workstation keys %1: %2").arg(m_file, stored.errorText()), EIO};
    // Filled on the side, so m_pins is set only once the whole file has been gone through.
    QHash<QString, QByteArray> pins;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        // An entry that is not a key pins nothing: the workstation is met afresh.
        if (const auto key = RemoteIdentity::publicKeyFromText(it.value().toString()))
            pins.insert(normalized(it.key()), *key);
    }
    m_pins = std::move(pins);
    return {};
}

// Needs a successful loadLocked() before it, because m_pins is dereferenced without a test.
Result<void> WorkstationKeys::saveLocked() const
{
    QVariantMap stored;
    for (auto it = m_pins->cbegin(); it != m_pins->cend(); ++it)
        stored.insert(it.key(), RemoteIdentity::textOf(it.value()));
    const QString folder = QFileInfo(m_file).absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return Failure{QStringLiteral("cannot create the folder %1").arg(folder), EIO};
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }
    const auto written = PropertyList::writeFile(m_file, stored);
    if (!written)
        return Failure{QStringLiteral("cannot store the workstation keys in %1: %2").arg(m_file, written.errorText()), EIO};
    ::chmod(QFile::encodeName(m_file).constData(), 0600);
    return {};
}

Result<void> WorkstationKeys::matchLocked(const QString &name, const QByteArray &key) const
{
    if (const auto loaded = loadLocked(); !loaded)
        return loaded;
    const auto pinned = m_pins->constFind(normalized(name));
    // A name without a pin passes here and stays unpinned; only pin() records the key.
    if (pinned == m_pins->cend() || *pinned == key)
        return {};
    return Failure{QStringLiteral("the key of %1 has changed: %2 was expected, %3 was presented")
                       .arg(name, RemoteIdentity::fingerprintOf(*pinned), RemoteIdentity::fingerprintOf(key)),
                   EKEYREJECTED};
}

Result<void> WorkstationKeys::check(const QString &name, const QByteArray &key) const
{
    std::scoped_lock lock(m_mutex);
    return matchLocked(name, key);
}

Result<void> WorkstationKeys::pin(const QString &name, const QByteArray &key)
{
    std::scoped_lock lock(m_mutex);
    if (const auto allowed = matchLocked(name, key); !allowed)
        return allowed;
    const QString normal = normalized(name);
    // matchLocked() has already refused a different key, so a pin found here equals the given one
    // and the file need not be written.
    if (m_pins->contains(normal))
        return {};
    m_pins->insert(normal, key);
    return saveLocked();
}

Result<void> WorkstationKeys::forget(const QString &name)
{
    std::scoped_lock lock(m_mutex);
    if (const auto loaded = loadLocked(); !loaded)
        return loaded;
    // Nothing was removed, so the file is left untouched.
    if (!m_pins->remove(normalized(name)))
        return {};
    return saveLocked();
}

std::optional<QByteArray> WorkstationKeys::pinnedKey(const QString &name) const
{
    std::scoped_lock lock(m_mutex);
    // An unreadable file looks the same as a missing pin here; check() is the call that tells them
    // apart.
    if (!loadLocked())
        return std::nullopt;
    const auto pinned = m_pins->constFind(normalized(name));
    return pinned == m_pins->cend() ? std::nullopt : std::optional<QByteArray>(*pinned);
}
