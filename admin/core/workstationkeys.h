#pragma once

#include "result.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

/// The keys of the workstations this console has met, each pinned under the name the console
/// knows it by the first time a connection to it succeeds (trust on first use). A workstation
/// that later proves another key is refused, with both fingerprints in the failure, until
/// forget() (the administrator removing it from the list).
///
/// Kept as a property list {name: key text} in the console's key folder (owner-only), read
/// once and written whole on every change. A file that exists but cannot be read refuses every
/// workstation (naming the file) rather than forgetting the pins. Thread-safe: connection
/// threads check and pin, the main thread forgets.
class WorkstationKeys final
{
public:
    explicit WorkstationKeys(QString file);

    /// "Known Workstations.plist" beside the console's own key.
    static QString defaultFile();
    /// Names are compared without letter case and with a final dot ("Studio-1.local" and
    /// "studio-1.local." are one workstation); an address is taken as it is.
    static QString normalized(const QString &name);

    /// Whether `key` may be the key of the workstation `name`: its pinned key, or any key while
    /// none is pinned. Refusals: EKEYREJECTED (another key is pinned), EIO (unreadable file).
    Result<void> check(const QString &name, const QByteArray &key) const;
    /// Pins `key` for `name` unless a key is pinned already; refuses a different one as check()
    /// does. A pin that cannot be stored stays for this run and fails with EIO.
    Result<void> pin(const QString &name, const QByteArray &key);
    /// Drops the pin of `name` (nothing when there is none); fails when that cannot be stored.
    Result<void> forget(const QString &name);
    std::optional<QByteArray> pinnedKey(const QString &name) const;

private:
    Result<void> matchLocked(const QString &name, const QByteArray &key) const;
    Result<void> loadLocked() const;
    Result<void> saveLocked() const;

    const QString m_file;
    mutable std::mutex m_mutex;                          // guards m_pins
    mutable std::optional<QHash<QString, QByteArray>> m_pins;   // none until read
};
