#pragma once

#include "discoveredservice.h"
#include "result.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

/// Looks for DNS-SD services of one type through the Avahi daemon of this machine and reports
/// each service once when it appears and once when it is gone, however many interfaces and
/// IP protocols Avahi sees it on. Services of this machine are reported too.
///
/// Threads: use the browser on the thread it lives on; that thread must run an event loop,
/// since every report arrives there as a signal, in the order Avahi saw the events. Deleting
/// the browser at any time is safe.
///
/// Without a system bus or an Avahi daemon, or when the daemon goes away, didNotSearch() says
/// so (NetServiceError::kDaemonUnavailable) and the search has ended; the program runs on.
class VSNetServiceBrowser final : public QObject
{
    Q_OBJECT
public:
    explicit VSNetServiceBrowser(QObject *parent = nullptr);
    ~VSNetServiceBrowser() override;

    /// Starts looking for `type` (like "_mendwick._tcp.") in `domain` (empty: the default
    /// domain); ends an earlier search first, without reports for it.
    void searchForServicesOfType(const QString &type, const QString &domain = QString());
    /// Ends the search; didStop() when one was running.
    void stop();
    /// The services found and not removed since, as the reports so far have told.
    QList<DiscoveredService> services() const;

Q_SIGNALS:
    void didFindService(const DiscoveredService &service);
    /// The service as it was last seen.
    void didRemoveService(const DiscoveredService &service);
    void didNotSearch(const Failure &why);
    void didStop();

private:
    class Private;   // Avahi types live only in vsnetservicebrowser.cpp
    std::unique_ptr<Private> const d;
};
