/*
 * Runs one Avahi browse at a time and merges its sightings into one entry per service name, type
 * and domain. Avahi's callbacks change `seen` on the poll thread under the session lock; each
 * change is posted to the owner's thread, where `services` is brought up to date and a signal goes
 * out if a service came or went. Posted work carries the number of its search, so that what is
 * still queued when the search is replaced or stopped is dropped. endAvahiWork() must take the old
 * browser away before a new one starts.
 */
#include "vsnetservicebrowser.h"

#include "avahisession_p.h"
#include "mainthreadchannel.h"
#include "netserviceerror.h"

#include <avahi-client/lookup.h>
#include <avahi-common/error.h>

#include <QLoggingCategory>
#include <QMap>

#include <net/if.h>

#include <tuple>

namespace {
Q_LOGGING_CATEGORY(lcBrowser, "mdwk.bonjour", QtWarningMsg)

using ServiceKey = std::tuple<QString, QString, QString>;   // name, type, domain

} // namespace

class VSNetServiceBrowser::Private
{
public:
    explicit Private(VSNetServiceBrowser *owner) : q(owner) {}

    // Queues `work` for the owner's thread. The number is compared on delivery, not here: a report
    // of search 3 still queued when search 4 starts finds 4 and is dropped.
    template <typename F>
    void post(quint64 generation, F work)
    {
        VSNetServiceBrowser *owner = q;
        postTo(owner, [owner, generation, work = std::move(work)]() mutable {
            if (owner->d->generation == generation)
                work(*owner);
        });
    }

    // Owner's thread.
    void endAvahiWork()
    {
        if (!session)
            return;
        {
            // The lock keeps the poll thread out of browsed() while the browser is freed. It
            // refers to the session, so this block has to close before session.reset() may drop
            // the last reference.
            AvahiSession::Lock lock(*session);
            if (browser)
                avahi_service_browser_free(browser);
            browser = nullptr;
            seen.clear();
            if (failureListener != 0)
                session->removeFailureListener(failureListener);
            failureListener = 0;
        }
        session.reset();
    }

    // Under the lock, on the poll thread.
    void searchEnded(const Failure &why)
    {
        // Both copies are emptied, this one here and `services` in the posted work, without
        // didRemoveService() for their entries.
        seen.clear();
        qCWarning(lcBrowser).noquote() << why.what;
        post(avahiGeneration, [why](VSNetServiceBrowser &owner) {
            owner.d->searching = false;
            owner.d->services.clear();
            Q_EMIT owner.didNotSearch(why);
        });
    }

    static void browsed(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                        AvahiLookupResultFlags, void *userdata)
    {
        auto *d = static_cast<Private *>(userdata);
        if (d->browser != browser)
            return;   // still inside avahi_service_browser_new()
        switch (event) {
        case AVAHI_BROWSER_NEW:
        case AVAHI_BROWSER_REMOVE: {
            const QString serviceName = QString::fromUtf8(name);
            const ServiceKey key{serviceName, QString::fromUtf8(type), QString::fromUtf8(domain)};
            char interfaceName[IF_NAMESIZE] = {};
            if (!if_indextoname(unsigned(interface), interfaceName))
                interfaceName[0] = '\0';
            const ServiceInstance instance{int(interface), QString::fromLocal8Bit(interfaceName), protocol == AVAHI_PROTO_INET6};
            if (event == AVAHI_BROWSER_NEW)
                d->sighted(key, instance);
            else
                d->lost(key, instance);
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            d->searchEnded(Failure{QStringLiteral("The search for services failed: %1")
                                       .arg(AvahiSession::errorText(avahi_client_errno(avahi_service_browser_get_client(browser)))),
                                   NetServiceError::kFailed});
            break;
        default:
            break;   // "all for now" and "cache exhausted" say nothing about a service
        }
    }

    // Adds one sighting. For a service seen on eth0 over IPv4 and then IPv6, the first call
    // inserts the key and leads to didFindService(); the second appends an instance and just
    // refreshes the owner's copy. An instance already listed changes nothing.
    void sighted(const ServiceKey &key, const ServiceInstance &instance)
    {
        auto it = seen.find(key);
        const bool isNew = it == seen.end();
        if (isNew)
            it = seen.insert(key, DiscoveredService{std::get<0>(key), std::get<1>(key), std::get<2>(key), {}});
        if (it->instances.contains(instance))
            return;
        it->instances.append(instance);
        post(avahiGeneration, [key, service = *it, isNew](VSNetServiceBrowser &owner) {
            owner.d->services.insert(key, service);
            if (isNew)
                Q_EMIT owner.didFindService(service);
        });
    }

    // Takes one sighting away. Of two instances, the first removal updates `services` without a
    // signal; the second erases the key and leads to didRemoveService(). A key not in `seen` is
    // ignored.
    void lost(const ServiceKey &key, const ServiceInstance &instance)
    {
        auto it = seen.find(key);
        if (it == seen.end())
            return;
        it->instances.removeAll(instance);
        if (!it->instances.isEmpty()) {
            post(avahiGeneration, [key, service = *it](VSNetServiceBrowser &owner) { owner.d->services.insert(key, service); });
            return;
        }
        seen.erase(it);
        post(avahiGeneration, [key](VSNetServiceBrowser &owner) {
            // The emptied instance list was not posted, so the owner's copy still holds the last
            // instance and the signal can tell where the service was last seen.
            const DiscoveredService last = owner.d->services.take(key);
            Q_EMIT owner.didRemoveService(last);
        });
    }

    VSNetServiceBrowser *const q;

    // The owner's thread only.
    QMap<ServiceKey, DiscoveredService> services;
    bool searching = false;
    QString lastAcquireFailure;   // the daemon's absence as last warned of
    quint64 generation = 0;

    // Set on the owner's thread while nothing runs, then read under the lock.
    std::shared_ptr<AvahiSession> session;
    // The poll thread's copy of the search number; `generation` itself may be raised by the
    // owner's thread at any moment.
    quint64 avahiGeneration = 0;

    // Under the lock.
    AvahiServiceBrowser *browser = nullptr;
    int failureListener = 0;
    QMap<ServiceKey, DiscoveredService> seen;
};

VSNetServiceBrowser::VSNetServiceBrowser(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this)) {}

VSNetServiceBrowser::~VSNetServiceBrowser()
{
    d->endAvahiWork();
}

void VSNetServiceBrowser::searchForServicesOfType(const QString &type, const QString &domain)
{
    d->endAvahiWork();
    d->services.clear();
    d->searching = true;
    const quint64 generation = ++d->generation;
    auto fail = [this, generation](const Failure &why) {
        d->post(generation, [why](VSNetServiceBrowser &owner) {
            owner.d->searching = false;
            Q_EMIT owner.didNotSearch(why);
        });
    };

    Result<std::shared_ptr<AvahiSession>> acquired = AvahiSession::acquire();
    if (!acquired.ok()) {
        // A search tried again while the daemon stays away says so once.
        if (acquired.errorText() != d->lastAcquireFailure)
            qCWarning(lcBrowser).noquote() << acquired.errorText();
        d->lastAcquireFailure = acquired.errorText();
        fail(acquired.failure());
        return;
    }
    d->session = std::move(acquired).value();
    d->lastAcquireFailure.clear();
    d->avahiGeneration = generation;
    const QByteArray avahiType = withoutTrailingDot(type);
    const QByteArray avahiDomain = withoutTrailingDot(domain);

    // Held to the end of the function, so that browsed() cannot run on the poll thread before
    // `browser` is set.
    AvahiSession::Lock lock(*d->session);
    AvahiClient *client = d->session->client();
    if (!client) {
        fail(Failure{QStringLiteral("The connection to the Avahi daemon was lost."), NetServiceError::kDaemonUnavailable});
        return;
    }
    // Runs when the client fails. Both fields are cleared so that a later endAvahiWork() does not
    // free a browser that is gone already or remove a listener that has fired.
    d->failureListener = d->session->addFailureListener([this](const Failure &why) {
        d->browser = nullptr;   // went with the client
        d->failureListener = 0;
        d->searchEnded(why);
    });
    d->browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, avahiType.constData(),
                                           avahiDomain.isEmpty() ? nullptr : avahiDomain.constData(),
                                           AvahiLookupFlags(0), &Private::browsed, d.get());
    if (!d->browser)
        fail(Failure{QStringLiteral("Avahi refused to search for %1: %2")
                         .arg(type, AvahiSession::errorText(avahi_client_errno(client))),
                     avahi_client_errno(client) == AVAHI_ERR_INVALID_SERVICE_TYPE ? NetServiceError::kBadArgument
                                                                                  : NetServiceError::kFailed});
}

void VSNetServiceBrowser::stop()
{
    const bool running = d->searching;
    d->endAvahiWork();
    d->services.clear();
    d->searching = false;
    // The new number drops reports still queued, a failure among them: stop() called before a
    // queued didNotSearch() arrives ends in didStop() alone. A search started before didStop() is
    // delivered drops that one too.
    const quint64 generation = ++d->generation;
    if (running)
        d->post(generation, [](VSNetServiceBrowser &owner) { Q_EMIT owner.didStop(); });
}

QList<DiscoveredService> VSNetServiceBrowser::services() const
{
    return d->services.values();
}
