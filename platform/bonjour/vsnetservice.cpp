/*
 * Publishes a DNS-SD service and resolves one to its host, port, TXT record and addresses, through
 * the Avahi client library. One operation counts at a time: publish(), resolveWithTimeout() and
 * stop() each call begin(), which ends the previous one and hands out a new generation number.
 * Avahi's callbacks work under the session lock and post their outcomes with that number; the
 * owner's thread then stores the result and emits the signal if the number is still current. The
 * remaining helpers convert between TXT record bytes, Avahi's string lists and key/value maps.
 */
#include "vsnetservice.h"

#include "avahisession_p.h"
#include "check.h"
#include "mainthreadchannel.h"
#include "netserviceerror.h"

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/timeval.h>

#include <QLoggingCategory>
#include <QtEndian>

#include <net/if.h>

#include <algorithm>
#include <vector>

namespace {
Q_LOGGING_CATEGORY(lcBonjour, "mdwk.bonjour", QtWarningMsg)

constexpr int kMaxEntryBytes = 255;


// The entries of a DNS-SD TXT record, or nullopt when a length byte overruns it.
std::optional<QList<QByteArray>> entriesOf(const QByteArray &record)
{
    QList<QByteArray> entries;
    qsizetype at = 0;
    while (at < record.size()) {
        // Through quint8, because char may be signed: a length byte of 200 would otherwise read as
        // -56. The bytes 3 'a' '=' '1' give length 3, the entry "a=1", and move `at` from 0 to 4,
        // the end.
        const auto length = qsizetype(quint8(record[at]));
        if (at + 1 + length > record.size())
            return std::nullopt;
        entries.append(record.mid(at + 1, length));
        at += 1 + length;
    }
    return entries;
}

QByteArray recordOf(const QList<QByteArray> &entries)
{
    QByteArray record;
    for (const QByteArray &entry : entries) {
        // The length goes into a single byte. An entry of 256 bytes would be written with length
        // 0, and a reader would take its text for further length bytes.
        VS_CHECK(entry.size() <= kMaxEntryBytes, continue);
        record.append(char(quint8(entry.size())));
        record.append(entry);
    }
    // A TXT record must hold at least one string, so no entries become one empty string: a single
    // zero byte.
    return record.isEmpty() ? QByteArray(1, '\0') : record;
}

// Avahi keeps entries as a list whose head is the record's first entry. Empty entries (the
// empty record is one) are left out: Avahi publishes an empty record for an empty list.
AvahiStringList *avahiListOf(const QByteArray &record)
{
    // A malformed record counts as one without entries. The returned list belongs to the caller,
    // who frees it.
    const QList<QByteArray> entries = entriesOf(record).value_or(QList<QByteArray>());
    AvahiStringList *list = nullptr;
    // Each add puts its node in front of the list, so walking from last to first leaves the first
    // entry at the head.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (!it->isEmpty())
            list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t *>(it->constData()), size_t(it->size()));
    }
    return list;
}

// Copies the bytes out and leaves the list to Avahi. Entries that are empty or too long for a
// length byte are dropped, so recordOf() gets sizes from 1 to 255.
QByteArray recordOfAvahiList(AvahiStringList *list)
{
    QList<QByteArray> entries;
    for (AvahiStringList *node = list; node; node = avahi_string_list_get_next(node)) {
        const size_t size = avahi_string_list_get_size(node);
        if (size > 0 && size <= size_t(kMaxEntryBytes))
            entries.append(QByteArray(reinterpret_cast<const char *>(avahi_string_list_get_text(node)), qsizetype(size)));
    }
    return recordOf(entries);
}

QHostAddress hostAddressOf(const AvahiAddress *address, AvahiIfIndex interface)
{
    if (address->proto == AVAHI_PROTO_INET)
        return QHostAddress(qFromBigEndian(address->data.ipv4.address));
    QHostAddress result(address->data.ipv6.address);
    // A link-local address such as fe80::1 can exist on several links at once, so it needs the
    // interface as its scope before one can connect to it. If the interface has no name any more,
    // the address goes out without a scope.
    if (result.isLinkLocal()) {
        char name[IF_NAMESIZE] = {};
        if (interface > 0 && if_indextoname(unsigned(interface), name))
            result.setScopeId(QString::fromLocal8Bit(name));
    }
    return result;
}

// Folds Avahi's many errors into the few codes a caller can tell apart; whatever has no case here
// becomes kFailed. The exact cause survives in the text that avahiFailure() builds.
int codeOf(int avahiError)
{
    switch (avahiError) {
    case AVAHI_ERR_COLLISION:
        return NetServiceError::kNameConflict;
    case AVAHI_ERR_TIMEOUT:
        return NetServiceError::kTimedOut;
    case AVAHI_ERR_DISCONNECTED:
    case AVAHI_ERR_NO_DAEMON:
        return NetServiceError::kDaemonUnavailable;
    case AVAHI_ERR_INVALID_HOST_NAME:
    case AVAHI_ERR_INVALID_DOMAIN_NAME:
    case AVAHI_ERR_INVALID_SERVICE_NAME:
    case AVAHI_ERR_INVALID_SERVICE_TYPE:
    case AVAHI_ERR_INVALID_PORT:
    case AVAHI_ERR_INVALID_RECORD:
    case AVAHI_ERR_INVALID_INTERFACE:
    case AVAHI_ERR_INVALID_ARGUMENT:
        return NetServiceError::kBadArgument;
    default:
        return NetServiceError::kFailed;
    }
}

Failure avahiFailure(const QString &action, int avahiError)
{
    return Failure{QStringLiteral("%1: %2").arg(action, AvahiSession::errorText(avahiError)), codeOf(avahiError)};
}

} // namespace

// Holds the service's values for the owner's thread and, apart from them, the state that Avahi's
// callbacks use under the session lock. The groups of fields at the end say which side may touch
// what.
class VSNetService::Private
{
public:
    // Decides which signal a lost daemon leads to and whether stop() has something to report. It
    // stays Publishing after didPublish(), since the service is still being announced, but returns
    // to None when a resolution ends.
    enum class Activity { None, Publishing, Resolving };

    // The userdata of one Avahi resolver. It is allocated on the heap because Avahi keeps its
    // address, is listed in `resolvers`, and is deleted together with the resolver or when the
    // daemon is lost.
    struct Resolver
    {
        Private *d = nullptr;
        AvahiServiceResolver *resolver = nullptr;
    };

    explicit Private(VSNetService *owner) : q(owner) {}

    // Posts `work` to the owner's thread; it runs only while the operation `generation`
    // started is still the current one. Any thread.
    template <typename F>
    void post(quint64 generation, F work)
    {
        // The generation is compared on delivery, not on posting, because begin() may run in
        // between. An outcome posted under generation 4 is dropped once publish() has raised the
        // count to 5.
        VSNetService *owner = q;
        postTo(owner, [owner, generation, work = std::move(work)]() mutable {
            if (owner->d->generation == generation)
                work(*owner);
        });
    }

    // Starts a new operation: ends the one before without a word. Owner's thread.
    quint64 begin(Activity next)
    {
        // Avahi's objects go first, so that no callback of the old operation can still run;
        // raising the number then drops the outcomes it has already posted.
        endAvahiWork();
        activity = next;
        return ++generation;
    }

    // Frees what Avahi does for us and lets go of the connection. Owner's thread.
    void endAvahiWork()
    {
        // Avahi objects are made only after a session has been acquired, so without one there is
        // nothing to free.
        if (!session)
            return;
        {
            // The inner block releases the lock before the session is let go below. Resetting
            // first could destroy the session that the lock still refers to.
            AvahiSession::Lock lock(*session);
            freeAvahiObjects();
            // Zero means that no listener is registered, or that it has already run and cleared
            // its own number.
            if (failureListener != 0)
                session->removeFailureListener(failureListener);
            failureListener = 0;
        }
        session.reset();
    }

    // Under the lock.
    void freeAvahiObjects()
    {
        // Freeing the group also withdraws the service from the network. After a daemon loss the
        // pointers are null and the list is empty, so nothing is freed twice.
        if (group)
            avahi_entry_group_free(group);
        group = nullptr;
        for (Resolver *r : resolvers) {
            avahi_service_resolver_free(r->resolver);
            delete r;
        }
        resolvers.clear();
        if (timeout)
            session->poll()->timeout_free(timeout);
        timeout = nullptr;
    }

    // When the daemon goes away, the client's objects go with it: forget them, and tell the
    // owner that its operation ended. Under the lock.
    void listenForDaemonLoss()
    {
        failureListener = session->addFailureListener([this](const Failure &why) {
            // The group is only forgotten, as freeing the client frees it; the same holds for each
            // r->resolver. The Resolver structs are ours and still need deleting.
            group = nullptr;
            for (Resolver *r : resolvers)
                delete r;
            resolvers.clear();
            // The timer belongs to the poll object rather than to the client, so it outlives the
            // client and has to be freed here.
            if (timeout)
                session->poll()->timeout_free(timeout);
            timeout = nullptr;
            failureListener = 0;
            post(avahiGeneration, [why](VSNetService &owner) {
                const Activity was = owner.d->activity;
                owner.d->activity = Activity::None;
                // This can follow an earlier didPublish(), as the service is no longer announced.
                // A resolution that has already delivered an address ends without a signal.
                if (was == Activity::Publishing)
                    Q_EMIT owner.didNotPublish(why);
                else if (was == Activity::Resolving && owner.d->addresses.isEmpty())
                    Q_EMIT owner.didNotResolve(why);
            });
        });
    }

    // Connects to the daemon for an operation; false (and the failure posted) when there is none.
    template <typename Fail>
    bool connectSession(Fail failed)
    {
        // The failure goes through the caller's `failed`, which knows whether didNotPublish() or
        // didNotResolve() is the right signal.
        Result<std::shared_ptr<AvahiSession>> acquired = AvahiSession::acquire();
        if (!acquired.ok()) {
            qCWarning(lcBonjour).noquote() << acquired.errorText();
            failed(acquired.failure());
            return false;
        }
        session = std::move(acquired).value();
        return true;
    }

    // --- publication, under the lock -------------------------------------------------------

    Result<void> registerService()
    {
        // Unspecified means all interfaces; a name narrows the service to one. if_nametoindex()
        // returns 0 for an unknown name, which is no valid index.
        AvahiIfIndex interface = AVAHI_IF_UNSPEC;
        if (!avahiInterfaceName.isEmpty()) {
            const unsigned index = if_nametoindex(avahiInterfaceName.constData());
            if (index == 0)
                return Failure{QStringLiteral("There is no network interface named %1.").arg(QString::fromUtf8(avahiInterfaceName)),
                               NetServiceError::kUnknownInterface};
            interface = AvahiIfIndex(index);
        }
        // Avahi copies the entries into its request, so the list can be freed straight after the
        // call, whether or not it succeeded.
        AvahiStringList *txt = avahiListOf(avahiRecord);
        const int added = avahi_entry_group_add_service_strlst(
            group, interface, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), publishName.constData(), avahiType.constData(),
            avahiDomain.isEmpty() ? nullptr : avahiDomain.constData(), nullptr, uint16_t(avahiPort), txt);
        avahi_string_list_free(txt);
        // A clash with a service on the same daemon shows up here at once. A clash with another
        // host comes later, as AVAHI_ENTRY_GROUP_COLLISION in groupChanged(); both end in
        // nameTaken().
        if (added == AVAHI_ERR_COLLISION)
            return nameTaken();
        if (added < 0)
            return avahiFailure(QStringLiteral("Avahi refused the service %1").arg(QString::fromUtf8(publishName)), added);
        if (const int committed = avahi_entry_group_commit(group); committed < 0)
            return avahiFailure(QStringLiteral("Avahi refused the service %1").arg(QString::fromUtf8(publishName)), committed);
        // Success means only that the request was handed over. didPublish() waits until the group
        // is established.
        return {};
    }

    // Tells the owner of each name that was taken, even when a new one is tried. It then calls
    // registerService(), which may call back here, so "Den" can become "Den #2" and then "Den #3"
    // until a name is free. A returned failure is left to the caller to post.
    Result<void> nameTaken()
    {
        const QString taken = QString::fromUtf8(publishName);
        post(avahiGeneration, [taken](VSNetService &owner) { Q_EMIT owner.nameConflict(taken); });
        if (!renameOnConflict)
            return Failure{QStringLiteral("The name %1 is already in use on the network.").arg(taken), NetServiceError::kNameConflict};
        char *next = avahi_alternative_service_name(publishName.constData());
        publishName = QByteArray(next);
        avahi_free(next);
        // The group still belongs to the old name; it must be emptied before the service is added
        // under the new one.
        avahi_entry_group_reset(group);
        return registerService();
    }

    // Reports failures that arrive through groupChanged(). With the activity back at None, a later
    // stop() or daemon loss emits nothing more for this operation.
    void publicationFailed(const Failure &why)
    {
        post(avahiGeneration, [why](VSNetService &owner) {
            owner.d->activity = Activity::None;
            Q_EMIT owner.didNotPublish(why);
        });
    }

    static void groupChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *userdata)
    {
        auto *d = static_cast<Private *>(userdata);
        if (d->group != group)
            return;   // still inside avahi_entry_group_new(), nothing to tell
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            // The name is copied here, under the lock, because a later collision may change
            // publishName. The owner's `name` takes it over now, so name() returns the one really
            // in use after a rename.
            d->post(d->avahiGeneration, [name = QString::fromUtf8(d->publishName)](VSNetService &owner) {
                owner.d->name = name;
                Q_EMIT owner.didPublish();
            });
            break;
        case AVAHI_ENTRY_GROUP_COLLISION:
            if (Result<void> again = d->nameTaken(); !again.ok())
                d->publicationFailed(again.failure());
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            d->publicationFailed(avahiFailure(QStringLiteral("Avahi withdrew the service %1").arg(QString::fromUtf8(d->publishName)),
                                              avahi_client_errno(avahi_entry_group_get_client(group))));
            break;
        // The states before the outcome, uncommitted and registering, need no answer.
        default:
            break;
        }
    }

    // --- resolution, under the lock --------------------------------------------------------

    void resolutionEnded()
    {
        // Runs when the last resolver is done or the time is up. An Avahi timer has to be freed
        // even if it is the one that just fired.
        if (timeout)
            session->poll()->timeout_free(timeout);
        timeout = nullptr;
        const bool found = anyFound;
        const Failure why = lastResolveFailure;
        post(avahiGeneration, [found, why](VSNetService &owner) {
            owner.d->activity = Activity::None;
            // Success needs no closing signal: each new address was already announced by
            // didResolveAddress().
            if (!found)
                Q_EMIT owner.didNotResolve(why);
        });
    }

    static void resolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                         const char *, const char *, const char *, const char *hostName, const AvahiAddress *address,
                         uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags, void *userdata)
    {
        auto *r = static_cast<Resolver *>(userdata);
        Private *d = r->d;
        if (r->resolver != resolver)
            return;   // still inside avahi_service_resolver_new()
        if (event == AVAHI_RESOLVER_FOUND && address) {
            d->anyFound = true;
            // Host name, address and TXT list are valid only during this callback, so the posted
            // work carries copies.
            d->post(d->avahiGeneration, [host = QString::fromUtf8(hostName ? hostName : ""), port,
                                         record = recordOfAvahiList(txt),
                                         found = hostAddressOf(address, interface)](VSNetService &owner) {
                Private &p = *owner.d;
                p.hostName = host;
                p.port = port;
                p.txt = record;
                // Two interfaces may report the same address. Host, port and record are still
                // refreshed, but the address is kept and announced once.
                if (p.addresses.contains(found))
                    return;
                p.addresses.append(found);
                Q_EMIT owner.didResolveAddress();
            });
        } else {
            // The error is read through the resolver's client, so this must come before the
            // resolver is freed. The owner hears of it only if no other resolver finds anything.
            const int error = avahi_client_errno(avahi_service_resolver_get_client(resolver));
            d->lastResolveFailure = avahiFailure(QStringLiteral("Could not resolve %1").arg(d->avahiName), error);
        }
        // Each resolver serves for one answer. Left alive, it would go on reporting changes, and
        // the operation would not end.
        avahi_service_resolver_free(resolver);
        d->resolvers.erase(std::find(d->resolvers.begin(), d->resolvers.end(), r));
        delete r;
        if (d->resolvers.empty())
            d->resolutionEnded();
    }

    static void timedOut(AvahiTimeout *, void *userdata)
    {
        // Gives up on the resolvers that have not answered. If another one found an address
        // before, resolutionEnded() ignores the failure set here.
        auto *d = static_cast<Private *>(userdata);
        for (Resolver *r : d->resolvers) {
            avahi_service_resolver_free(r->resolver);
            delete r;
        }
        d->resolvers.clear();
        d->lastResolveFailure = Failure{QStringLiteral("No address for %1 came within %2 s.")
                                            .arg(d->avahiName).arg(double(d->resolveTimeout.count()) / 1000.0),
                                        NetServiceError::kTimedOut};
        d->resolutionEnded();
    }

    VSNetService *const q;

    // The owner's thread only.
    QString name;
    QString type;
    QString domain;
    int port = 0;
    QString interfaceName;
    bool renameOnConflict = true;
    // Holds at least one byte at all times: setTXTRecordData() and recordOf() both turn an empty
    // record into a single zero byte.
    QByteArray txt = QByteArray(1, '\0');
    QString hostName;
    QList<QHostAddress> addresses;
    QList<ServiceInstance> instances;   // where a browser saw it
    Activity activity = Activity::None;
    quint64 generation = 0;             // the operation whose outcomes still count

    // Set on the owner's thread while no operation runs, then read under the lock.
    std::shared_ptr<AvahiSession> session;
    // The generation in a form that callbacks may read, as `generation` itself belongs to the
    // owner's thread.
    quint64 avahiGeneration = 0;
    QString avahiName;
    QByteArray avahiType;
    QByteArray avahiDomain;
    QByteArray avahiInterfaceName;
    // Registering again after a conflict uses this copy, so a record set in the meantime waits for
    // the next publish().
    QByteArray avahiRecord;
    int avahiPort = 0;
    std::chrono::milliseconds resolveTimeout{0};

    // Under the lock.
    int failureListener = 0;
    AvahiEntryGroup *group = nullptr;
    // The name being tried now. It changes with each rename, while `name` follows only once the
    // service is established.
    QByteArray publishName;
    std::vector<Resolver *> resolvers;
    AvahiTimeout *timeout = nullptr;
    bool anyFound = false;
    Failure lastResolveFailure;
};

VSNetService::VSNetService(const QString &domain, const QString &type, const QString &name, int port, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this))
{
    d->domain = domain;
    d->type = type;
    d->name = name;
    d->port = port;
}

// For a service that a browser found. Port, host name and addresses stay unset until a resolution
// fills them in, and the instances tell that resolution where to ask.
VSNetService::VSNetService(const DiscoveredService &found, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this))
{
    d->domain = found.domain;
    d->type = found.type;
    d->name = found.name;
    d->instances = found.instances;
}

VSNetService::~VSNetService()
{
    // Avahi holds pointers to `d`, so its objects must be gone before `d` is destroyed.
    d->endAvahiWork();
}

QString VSNetService::name() const { return d->name; }
QString VSNetService::type() const { return d->type; }
QString VSNetService::domain() const { return d->domain; }
int VSNetService::port() const { return d->port; }
QString VSNetService::hostName() const { return d->hostName; }
QList<QHostAddress> VSNetService::addresses() const { return d->addresses; }
QByteArray VSNetService::TXTRecordData() const { return d->txt; }
QString VSNetService::interfaceName() const { return d->interfaceName; }

// Refuses a record whose lengths overrun it and keeps the old one. A service already published
// keeps its record until the next publish().
bool VSNetService::setTXTRecordData(const QByteArray &data)
{
    if (!entriesOf(data))
        return false;
    d->txt = data.isEmpty() ? QByteArray(1, '\0') : data;
    return true;
}

// Takes effect at the next publish(). Resolving goes by the instances' interfaces instead.
void VSNetService::setInterfaceName(const QString &interfaceName)
{
    d->interfaceName = interfaceName;
}

void VSNetService::setRenameOnConflict(bool rename)
{
    d->renameOnConflict = rename;
}

void VSNetService::publish()
{
    const quint64 generation = d->begin(Private::Activity::Publishing);
    // Uses the number from begin() because avahiGeneration is not set yet when the port check or
    // the connection fails.
    auto fail = [this, generation](const Failure &why) {
        d->post(generation, [why](VSNetService &owner) {
            owner.d->activity = Private::Activity::None;
            Q_EMIT owner.didNotPublish(why);
        });
    };
    // The port is cast to 16 bits later, where 65536 would turn into 0. The check comes after
    // begin(), so even a refused call ends the previous operation.
    if (d->port < 0 || d->port > 65535) {
        fail(Failure{QStringLiteral("%1 is no port number.").arg(d->port), NetServiceError::kBadArgument});
        return;
    }
    if (!d->connectSession(fail))
        return;
    d->avahiGeneration = generation;
    d->avahiType = withoutTrailingDot(d->type);
    d->avahiDomain = withoutTrailingDot(d->domain);
    d->avahiInterfaceName = d->interfaceName.toLocal8Bit();
    d->avahiRecord = d->txt;
    d->avahiPort = d->port;

    // Held to the end of the function, so that callbacks find the group and the name already
    // stored.
    AvahiSession::Lock lock(*d->session);
    AvahiClient *client = d->session->client();
    // The connection may have been lost between acquiring the session and taking the lock.
    if (!client) {
        fail(Failure{QStringLiteral("The connection to the Avahi daemon was lost."), NetServiceError::kDaemonUnavailable});
        return;
    }
    d->listenForDaemonLoss();
    // A service without a name is announced under the host's name.
    d->publishName = d->name.isEmpty() ? QByteArray(avahi_client_get_host_name(client)) : d->name.toUtf8();
    d->group = avahi_entry_group_new(client, &Private::groupChanged, d.get());
    if (!d->group) {
        fail(avahiFailure(QStringLiteral("Avahi refused a new service"), avahi_client_errno(client)));
        return;
    }
    if (Result<void> registered = d->registerService(); !registered.ok())
        fail(registered.failure());
}

void VSNetService::resolveWithTimeout(std::chrono::milliseconds timeout)
{
    const quint64 generation = d->begin(Private::Activity::Resolving);
    // An address left from an earlier resolution would be taken for a duplicate and not announced.
    // Port and TXT record keep their old values until an answer arrives.
    d->hostName.clear();
    d->addresses.clear();
    auto fail = [this, generation](const Failure &why) {
        d->post(generation, [why](VSNetService &owner) {
            owner.d->activity = Private::Activity::None;
            Q_EMIT owner.didNotResolve(why);
        });
    };
    if (!d->connectSession(fail))
        return;
    d->avahiGeneration = generation;
    d->avahiType = withoutTrailingDot(d->type);
    d->avahiDomain = withoutTrailingDot(d->domain);
    // A negative time would become huge in the unsigned cast below: -1 ms would be 4294967295 ms,
    // nearly 50 days.
    d->resolveTimeout = std::max(timeout, std::chrono::milliseconds(0));
    d->avahiName = d->name;

    AvahiSession::Lock lock(*d->session);
    AvahiClient *client = d->session->client();
    if (!client) {
        fail(Failure{QStringLiteral("The connection to the Avahi daemon was lost."), NetServiceError::kDaemonUnavailable});
        return;
    }
    d->listenForDaemonLoss();
    d->anyFound = false;
    d->lastResolveFailure = Failure{QStringLiteral("Could not resolve %1.").arg(d->avahiName), NetServiceError::kFailed};
    QList<ServiceInstance> where = d->instances;
    const bool anywhere = where.isEmpty();
    // Without known instances, one placeholder makes the loop run once, on any interface and
    // protocol. With a service seen on interface 2 by both IPv4 and IPv6, it runs twice and starts
    // two resolvers.
    if (anywhere)
        where.append(ServiceInstance{});
    const QByteArray name = d->name.toUtf8();
    for (const ServiceInstance &instance : where) {
        // Each instance by its own protocol, so an IPv6 sighting gives an IPv6 address.
        const AvahiProtocol protocol = anywhere ? AVAHI_PROTO_UNSPEC : instance.ipv6 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
        // Made before the resolver because Avahi needs it as userdata. The null inside lets
        // resolved() recognise a call that comes before the pointer is stored.
        auto *r = new Private::Resolver{d.get(), nullptr};
        r->resolver = avahi_service_resolver_new(
            client, anywhere ? AVAHI_IF_UNSPEC : AvahiIfIndex(instance.interfaceIndex), protocol, name.constData(),
            d->avahiType.constData(), d->avahiDomain.isEmpty() ? nullptr : d->avahiDomain.constData(), protocol,
            AvahiLookupFlags(0), &Private::resolved, r);
        // One refusal does not end the operation; it fails only when no resolver at all could be
        // started.
        if (!r->resolver) {
            d->lastResolveFailure = avahiFailure(QStringLiteral("Could not resolve %1").arg(d->avahiName), avahi_client_errno(client));
            delete r;
            continue;
        }
        d->resolvers.push_back(r);
    }
    if (d->resolvers.empty()) {
        fail(d->lastResolveFailure);
        return;
    }
    struct timeval until;
    // Avahi's timers take a point in time, so the span is added to the present. This single timer
    // covers all the resolvers together.
    avahi_elapse_time(&until, unsigned(d->resolveTimeout.count()), 0);
    d->timeout = d->session->poll()->timeout_new(d->session->poll(), &until, &Private::timedOut, d.get());
}

void VSNetService::stop()
{
    // Read before begin() overwrites the activity. didStop() is then posted under the new
    // generation, as the old number would be dropped; with nothing running, no signal follows.
    const bool running = d->activity != Private::Activity::None;
    const quint64 generation = d->begin(Private::Activity::None);
    if (running)
        d->post(generation, [](VSNetService &owner) { Q_EMIT owner.didStop(); });
}

QByteArray VSNetService::dataFromTXTRecordDictionary(const QVariantMap &dictionary)
{
    QList<QByteArray> entries;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const QString &key = it.key();
        // The first '=' in an entry ends its key, so the key "a=b" with the value "c" would be
        // read back as "a" with "b=c".
        if (key.isEmpty() || key.contains(u'='))
            continue;
        QByteArray value;
        switch (it.value().typeId()) {
        case QMetaType::QString:
            value = it.value().toString().toUtf8();
            break;
        case QMetaType::QByteArray:
            value = it.value().toByteArray();
            break;
        case QMetaType::Bool:
            // QVariant's own text for a bool would be "true" or "false".
            value = it.value().toBool() ? "1" : "0";
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
            value = it.value().toString().toUtf8();
            break;
        default:
            continue;   // no text form
        }
        QByteArray entry = key.toUtf8() + '=' + value;
        if (entry.size() > kMaxEntryBytes) {
            // Cut before the byte that would start past the limit, backing off over the
            // continuation bytes of a character that would otherwise be split.
            qsizetype cut = kMaxEntryBytes;
            while (cut > 0 && (quint8(entry[cut]) & 0xC0) == 0x80)
                --cut;
            // The '=' sits at the index equal to the key's size, so the cut must lie beyond it. A
            // key of 254 bytes still fits with an empty value; one of 255 is left out.
            if (cut <= key.toUtf8().size())
                continue;   // not even the key fits
            // If a two-byte character fills bytes 254 and 255, the cut moves back from 255 to 254
            // and the whole character goes.
            entry.truncate(cut);
        }
        entries.append(entry);
    }
    return recordOf(entries);
}

// Reads as far as it can: entries before a broken length are kept, whereas setTXTRecordData()
// refuses such a record entirely.
QMap<QString, QByteArray> VSNetService::dictionaryFromTXTRecordData(const QByteArray &data)
{
    QMap<QString, QByteArray> dictionary;
    qsizetype at = 0;
    while (at < data.size()) {
        const auto length = qsizetype(quint8(data[at]));
        if (at + 1 + length > data.size())
            break;   // the rest is not a whole entry
        const QByteArray entry = data.mid(at + 1, length);
        at += 1 + length;
        const qsizetype equals = entry.indexOf('=');
        const QString key = QString::fromUtf8(equals < 0 ? entry : entry.left(equals));
        // An entry without a key, such as "=x", is skipped. When a key occurs twice, the first one
        // counts.
        if (key.isEmpty() || dictionary.contains(key))
            continue;
        // Without '=' the whole entry is the key and the value is empty. Later '=' signs stay in
        // the value: "a=b=c" gives "a" with "b=c".
        dictionary.insert(key, equals < 0 ? QByteArray() : entry.mid(equals + 1));
    }
    return dictionary;
}
