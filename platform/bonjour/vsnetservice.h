#pragma once

#include "discoveredservice.h"
#include "result.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>

/// One DNS-SD service, on the Avahi daemon of this machine: published by us (on every interface
/// or on one), or found by a browser (or known by name) and resolved to its host name,
/// addresses, port and TXT record.
///
/// Threads: use the object on the thread it lives on; that thread must run an event loop,
/// since every outcome arrives there as a signal, never from inside the call that started it.
/// Avahi works on a thread of its own; deleting the object at any time is safe and withdraws
/// what it published.
///
/// Without a system bus or an Avahi daemon, publish() and resolveWithTimeout() end in
/// didNotPublish()/didNotResolve() with NetServiceError::kDaemonUnavailable and a reason that
/// says so; the program runs on.
class VSNetService final : public QObject
{
    Q_OBJECT
public:
    /// A service to publish. An empty `name` means this computer's name, an empty `domain` the
    /// default domain; `type` is like "_mendwick._tcp.".
    VSNetService(const QString &domain, const QString &type, const QString &name, int port, QObject *parent = nullptr);
    /// A service a browser found, to resolve on the interfaces and protocols it was seen on.
    explicit VSNetService(const DiscoveredService &found, QObject *parent = nullptr);
    ~VSNetService() override;

    QString name() const;   // once published: the name it has on the network
    QString type() const;
    QString domain() const;
    int port() const;       // once resolved: the service's port
    QString hostName() const;
    QList<QHostAddress> addresses() const;

    /// The TXT record in its DNS-SD form (length byte, then "key=value", per entry). A record
    /// whose length bytes overrun it is refused (false) and the old one stays.
    QByteArray TXTRecordData() const;
    bool setTXTRecordData(const QByteArray &data);

    /// Publish only on this interface (its Linux name, such as "eth0"); empty: every interface.
    void setInterfaceName(const QString &interfaceName);
    QString interfaceName() const;
    /// Whether a taken name is replaced by the next free one, "Name #2" (the default), or the
    /// publication fails with kNameConflict. Either way nameConflict() tells.
    void setRenameOnConflict(bool rename);

    /// Announces the service; ends in didPublish() or didNotPublish(). Stops what ran before.
    void publish();
    /// Looks up host name, addresses, port and TXT record. didResolveAddress() comes as soon as
    /// one address is known, and again for each address that other interfaces or protocols
    /// add while the resolution runs; didNotResolve() when none came within `timeout`. Stops
    /// what ran before.
    void resolveWithTimeout(std::chrono::milliseconds timeout);
    /// Withdraws the publication or ends the resolution; didStop() when one was running.
    void stop();

    /// The DNS-SD TXT record of a dictionary, one "key=value" entry per key: text as UTF-8,
    /// data as it is, numbers and booleans in their text form; an empty key, a key with "="
    /// or a value of any other kind is left out. An entry longer than 255 bytes is cut at 255
    /// bytes or just before, so that no character is cut. No entry gives the single byte 0.
    static QByteArray dataFromTXTRecordDictionary(const QVariantMap &dictionary);
    /// The entries of a TXT record as key -> value bytes: an entry without "=" has an empty
    /// value, the first of two equal keys counts, an entry with an empty key and whatever a
    /// length byte overruns are left out. Never fails: the record is outside input.
    static QMap<QString, QByteArray> dictionaryFromTXTRecordData(const QByteArray &data);

Q_SIGNALS:
    void didPublish();
    void didNotPublish(const Failure &why);
    /// `takenName` is in use on the network; with renaming on, publishing goes on under the
    /// next free name.
    void nameConflict(const QString &takenName);
    void didResolveAddress();
    void didNotResolve(const Failure &why);
    void didStop();

private:
    class Private;   // Avahi types live only in vsnetservice.cpp
    std::unique_ptr<Private> const d;
};
