/*
 * Holds the console's list of clients and groups and joins the parts that work on it: the service
 * browser, remote calls, credentials, progress accounting, errors and self-update. Events from
 * other threads come in through m_channel and are handled on the main thread, where they change
 * the list and go out again as signals. The state is shared by three containers that must agree:
 * m_items has the top-level rows, the groups in m_groups hold their members, and m_byId finds a
 * listed client by its id. start() loads the groups before it looks for clients, and the
 * destructor closes the channel before it joins the browser thread and waits for the pools.
 */
#include "admincore.h"

#include "agentselector.h"
#include "consoleagentcalls.h"
#include "consolecredentials.h"
#include "consoleinfo.h"
#include "errorobject.h"
#include "mainthreadchannel.h"
#include "manualconnection.h"
#include "programkeys.h"
#include "selfupdate.h"
#include "servicebrowserthread.h"
#include "serviceicons.h"
#include "servicename.h"
#include "signedupdate.h"
#include "taskthreadaccounting.h"
#include "viewsorting.h"
#include "vslog.h"
#include "vsservicegroup.h"
#include "wirevalue.h"
#include "workerthreads.h"
#include "workstationkeys.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cstdio>
#include <utility>

using namespace std::chrono_literals;

namespace {
// The longest the destructor waits for both thread pools together, not for each of them.
constexpr auto kShutdownWait = 5s;
// The pool that connects to workstations. Connecting waits on the agent: a silent one holds its
// thread up to the connect time-out (10 s), or, once it has greeted, up to the reply time-out of
// the first question. The handshakes of a whole fleet are work for the processors, which are far
// fewer than 32, so more threads would not connect it faster; with 32 it takes 32 agents silent
// at the same moment to hold the others back, and then only until their time-outs. Its threads
// end when there is nothing to connect, so an idle console keeps none of them.
constexpr int kConnectingThreads = 32;

// What is stored under each key: a map from group name to the host names of its members, the names
// of the expanded groups, and a list of connections typed in by the user. Changing a key would
// leave the saved entries unread.
const QString kGroupsKey = QStringLiteral("groups");
const QString kExpandedGroupsKey = QStringLiteral("expandedGroups");
const QString kManualConnectionsKey = QStringLiteral("manualConnections");

// Lets "lab.local" and "lab.local." compare as the same host. An empty name would become ".", so
// callers rule that out first.
QString withFinalDot(const QString &host)
{
    return host.endsWith(QLatin1Char('.')) ? host : host + QLatin1Char('.');
}

QString titleOf(const AdminCore::OutlineItem &item)
{
    // An item is either a client or a group, and std::get throws if it is neither of the two
    // expected types. The client pointer is dereferenced, so a null one must not get into the
    // list.
    if (const auto *service = std::get_if<ServicePtr>(&item))
        return (*service)->state().name;
    return std::get<std::shared_ptr<VSServiceGroup>>(item)->state().name;
}

// The list's order: by title, case-insensitively.
bool titleBefore(const AdminCore::OutlineItem &a, const AdminCore::OutlineItem &b)
{
    // The result is a strict order: of two rows with equal titles neither comes before the other.
    // stable_sort and upper_bound both depend on that, and on using this same function, or
    // insertions and full sorts would disagree.
    const QString other = titleOf(b);
    if (const auto *service = std::get_if<ServicePtr>(&a))
        return (*service)->compareTitle(other) < 0;
    return std::get<std::shared_ptr<VSServiceGroup>>(a)->compareTitle(other) < 0;
}
} // namespace

RemoteSettings AdminCore::defaultConnectionSettings()
{
    RemoteSettings settings;
    settings.connectTimeout = 10s;
    settings.requestTimeout = 60s;
    settings.replyTimeout = 120s;
    return settings;
}

AdminCore::AdminCore(QObject *parent) : AdminCore(Options(), parent) {}

// The order of construction matters. The channel comes first because the notifications, the
// accounting hooks and the agent calls carry it; the error callback is built before the remote
// calls that take it, and those before the credentials, whose provider is handed to m_calls as
// soon as it exists.
AdminCore::AdminCore(Options options, QObject *parent)
    : QObject(parent), m_info([&] {
          QVariantMap info = ConsoleInfo::infoDictionary();
          // Entries from the options are inserted last and so replace those of the console's own
          // dictionary: a "CFBundleVersion" given there is the one read for bundleVersion below.
          for (auto it = options.info.cbegin(); it != options.info.cend(); ++it)
              info.insert(it.key(), it.value());
          return info;
      }()),
      m_serviceType(options.serviceType)
{
    // Lets a ConsoleNotification travel as a signal argument through a queued connection, where Qt
    // has to copy it by its type.
    qRegisterMetaType<ConsoleNotification>();
    m_defaults->registerDefaults(ConsoleDefaults::registeredDefaults());
    m_channel = MainThreadChannel::create(this);
    m_notifications = std::make_shared<ConsoleNotificationCenter>(m_channel);
    m_notifications->setSink([this](const ConsoleNotification &notification) { handleNotification(notification); });
    m_workers = WorkerThreads::create();
    // A pool of its own for connecting, so that agents which keep their threads waiting do not
    // hold up the other work in m_workers.
    m_connectors = WorkerThreads::create(kConnectingThreads, QStringLiteral("vs-connect"));

    const std::shared_ptr<MainThreadChannel> channel = m_channel;
    TaskThreadAccounting::Hooks accountingHooks;
    // Posted lambdas run only while this object lives (it is the channel's context).
    accountingHooks.endStatusProgress = [channel, this] { channel->post([this] { endStatusProgress(); }); };
    accountingHooks.processingChanged = [channel, this](bool processing) {
        channel->post([this, processing] { Q_EMIT isProcessingChanged(processing); });
    };
    m_accounting = std::make_shared<TaskThreadAccounting>(std::move(accountingHooks));

    VSErrorCallback::Environment environment;
    environment.channel = m_channel;
    environment.notifications = m_notifications;
    environment.workers = m_workers;
    environment.connectors = m_connectors;
    environment.accounting = m_accounting;
    environment.connectionSettings = options.connectionSettings;
    // A key that cannot be loaded does not stop the console: the reason is logged, m_identity
    // stays null, and publicKeyText() then returns an empty string.
    if (auto identity = ProgramKeys::load(ProgramKeys::kConsole))
        m_identity = identity.value();
    else
        VSLog::appendLog(QStringLiteral("Unable to load the console's key: %@"), identity.errorText());
    m_workstationKeys = std::make_shared<WorkstationKeys>(WorkstationKeys::defaultFile());
    environment.identity = m_identity;
    environment.workstationKeys = m_workstationKeys;
    environment.bundleVersion = integerOf(m_info.value(QStringLiteral("CFBundleVersion")));
    environment.minClientVersion = integerOf(m_info.value(QStringLiteral("VSMinClientVersion")));
    environment.minMdwkVersion = integerOf(m_info.value(QStringLiteral("VSMinMDWKVersion")));
    m_errorCallback = VSErrorCallback::initWithParent(this, std::move(environment));

    m_calls = RemoteCalls::create(m_accounting, m_errorCallback);
    m_calls->setProcessorCount(options.processorCount);
    ConsoleAgentCalls::Parts agentParts;
    agentParts.channel = m_channel;
    agentParts.calls = m_calls;
    agentParts.workers = m_workers;
    agentParts.accounting = m_accounting;
    // serviceWithId() switches to the main thread by itself when needed. The two progress hooks
    // below do not: they change m_statusProgress without a lock.
    agentParts.serviceWithId = [this](quint64 id) { return serviceWithId(id); };
    agentParts.startStatusProgress = [this](const QList<quint64> &workstations) { return startStatusProgress(workstations); };
    agentParts.incrementStatusProgress = [this](int steps) { incrementStatusProgress(steps); };
    m_agentCalls = std::make_unique<ConsoleAgentCalls>(std::move(agentParts));

    ConsoleCredentials::Hooks credentialHooks;
    credentialHooks.channel = m_channel;
    credentialHooks.workers = m_workers;
    credentialHooks.defaults = m_defaults;
    // The main-thread hooks run through the channel or from the window, so only while this lives.
    credentialHooks.serviceWithHostName = [this](const QString &hostname) { return serviceWithHostName(hostname); };
    credentialHooks.selectedServices = [this] { return updateSelectedServices(); };
    credentialHooks.cancelAllProgress = [this] { cancelProgress(); };
    // Weak: the remote-call layer holds these credentials.
    credentialHooks.validate = [weakCalls = std::weak_ptr<RemoteCalls>(m_calls)](
                                   const QString &user, const QByteArray &password, const ServicePtr &service) {
        // Locking gives a strong pointer for the length of the validation. Once the remote calls
        // are gone it is null, and the result is NoAnswer instead of a call into a destroyed
        // object.
        const auto calls = weakCalls.lock();
        return calls ? calls->validateCredentials(user, password, service) : RemoteCalls::Validation::NoAnswer;
    };
    m_ownCredentials = ConsoleCredentials::create(std::move(credentialHooks), options.credentialsLifetime);
    setCredentialsProvider(m_ownCredentials);

    SelfUpdate::Environment update;
    update.info = m_info;
    update.bundlePath = options.bundlePath.value_or(SelfUpdate::runningBundlePath());
    update.defaults = m_defaults;
    update.workers = m_workers;
    update.allowLoopbackHTTP = SignedUpdate::consoleUpdateSettings().allowLoopbackHTTP;
    // From the check's thread; the posted work runs only while this object lives.
    update.setSelfUpdateCount = [channel, this](int count) {
        // The console's own count goes into the same map as those of the workstations, under the
        // reserved host name kSelfHost.
        channel->post([this, count] { setSoftwareUpdateCount(count, SelfUpdate::kSelfHost); });
    };
    // The rest runs on the main thread inside installSelfUpdate.
    update.alert = [this](const QString &message, const QString &informative) {
        Q_EMIT selfUpdateAlert(message, informative);
    };
    // Both browsing hooks test m_browser because it stays null until findServicesOnThread() has
    // run, and an update may be installed before that.
    update.stopBrowsing = [this] {
        if (m_browser)
            m_browser->stop();
    };
    update.startBrowsing = [this] {
        if (m_browser)
            m_browser->start();   // again, where the console was searching
    };
    update.quit = [this] { Q_EMIT quitRequested(); };
    m_selfUpdate = std::make_unique<SelfUpdate>(std::move(update));
}

// The order here is what keeps the shutdown from hanging. Work is cancelled and credentials closed
// while the channel is open; then the channel closes, which frees threads waiting for this one;
// only then are the browser joined and the clients and pools stopped.
AdminCore::~AdminCore()
{
    m_agentCalls->cancelAll();   // their parts end as cancelled while their listeners can hear it
    m_accounting->cancelProcessing();
    m_accounting->cancelTaskThreads();
    m_ownCredentials->close();
    // From here nothing queued for this object runs, and threads waiting for it wake (the
    // browser thread among them, so that it can be joined).
    m_channel->close();
    m_browser.reset();
    for (const ServicePtr &service : allServices())
        service->invalidate(false);
    // Both pools are told to stop before either is waited for, so they wind down side by side.
    m_connectors->shutDown();
    m_workers->shutDown();
    // Both share the bound: the attempts still queued were stopped above and end at once.
    const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
    m_connectors->waitForAll(kShutdownWait);
    // The second wait gets what the first has left: if the connectors took 3 s, the workers have
    // up to 2 s. When the bound is already used up the difference is negative, and max() makes it
    // 0.
    m_workers->waitForAll(std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())));
}

void AdminCore::setCredentialsProvider(std::shared_ptr<CredentialsProvider> provider)
{
    // Kept here as well as in m_calls, because removeStoredPasswordForHost() asks it directly. The
    // copy has to come before the move, which empties the parameter.
    m_credentials = provider;
    m_calls->setCredentialsProvider(std::move(provider));
}

// ---- the client list -------------------------------------------------------------------------

// ---- start-up ----------------------------------------------------------------------------------

void AdminCore::start()
{
    VSLog::appendLog(QStringLiteral("Searching for services..."));
    // Before the two searches for clients: placeService() looks through m_groups, and a client
    // added while that is empty would land at the top level.
    populateServiceGroups();
    findServicesOnThread();
    processManualConnections();
}

void AdminCore::populateServiceGroups()
{
    VSLog::appendLog(QStringLiteral("Populating groups..."));
    m_expandedGroups = m_defaults->objectForKey(kExpandedGroupsKey).toStringList();
    const QVariantMap saved = m_defaults->objectForKey(kGroupsKey).toMap();
    QList<std::shared_ptr<VSServiceGroup>> groups;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
        // An entry that gives no group is skipped, and the others are still loaded.
        if (auto group = VSServiceGroup::serviceGroupWithName(it.key(), it.value().toStringList()))
            groups.append(std::move(group));
    }
    // The groups replace the old ones; clients already listed keep their place or join a group.
    const QList<ServicePtr> clients = allServices();
    for (const ServicePtr &client : clients) {
        // The parent is a weak pointer, so a client at the top level gives null here and has
        // nothing to leave.
        if (const auto group = client->state().parent.lock())
            group->removeChild(client);
    }
    m_groups = groups;
    m_items.clear();
    for (const auto &group : std::as_const(groups))
        m_items.append(group);
    for (const ServicePtr &client : clients)
        placeService(client);
    // Needed because the groups were appended in the order of the map's keys, which is
    // case-sensitive ("Zoo" before "attic"), while the list ignores case.
    sortItems();
    Q_EMIT serviceListChanged();
    reloadServiceOutlineView();
}

void AdminCore::findServicesOnThread()
{
    // One browser for the life of the object: a second call changes nothing, even if the browser
    // has been stopped in between.
    if (m_browser)
        return;
    ServiceBrowserThread::Hooks hooks;
    const std::shared_ptr<MainThreadChannel> channel = m_channel;
    // The browser thread waits until the main thread has handled each event, so the list follows
    // the events in order; a closed channel wakes it at once.
    hooks.resolved = [channel, this](const ResolvedService &service) {
        channel->postAndWait([this, service] { serviceResolved(service); });
    };
    hooks.removed = [channel, this](const QString &name) {
        channel->postAndWait([this, name] { removeNetService(name); });
    };
    m_browser = std::make_unique<ServiceBrowserThread>(m_serviceType, std::move(hooks));
    m_browser->start();
}

bool AdminCore::isBrowsing() const
{
    return m_browser && m_browser->isBrowsing();
}

void AdminCore::processManualConnections()
{
    const QVariantList stored = m_defaults->objectForKey(kManualConnectionsKey).toList();
    // Entries that cannot be read are passed over but stay in the defaults. The others are listed
    // without being stored again, which is the difference from submitManualConnection().
    for (const QVariant &entry : stored) {
        if (const auto connection = ManualConnection::fromDefaults(entry))
            addManualConnection(connection->name, connection->ip, connection->port);
    }
}

// ---- the client list -------------------------------------------------------------------------

AdminCore::ManualConnectionResult AdminCore::submitManualConnection(const QString &name, const QString &ipAddress,
                                                                    const QString &port)
{
    // Checks the typed text first, which is why the port can be dereferenced on the next line
    // without a test. Then come the search for a duplicate, the saving and the listing, so that a
    // refused entry leaves both the defaults and the list as they were.
    if (!ManualConnection::validateManualConnectionSettings(name, ipAddress, port))
        return ManualConnectionResult::Invalid;
    const int portNumber = *ManualConnection::portValue(port);
    const ManualConnection typed{name, ipAddress, portNumber};
    // Every client counts, group members too: a second client for one agent is never made.
    for (const ServicePtr &service : allServices()) {
        const VSService::State fields = service->state();
        // Only clients typed in by hand are compared, and address and port must both match: the
        // same address with port 5001 instead of 5000 is another connection.
        if (fields.isManual && fields.port == portNumber && typed.sameAddress(fields.manualIP))
            return ManualConnectionResult::Duplicate;
    }
    // The stored list is read afresh and extended, so entries that were passed over at start-up
    // are kept.
    QVariantList stored = m_defaults->objectForKey(kManualConnectionsKey).toList();
    stored.append(ManualConnection::toDefaults(name, ipAddress, port));
    m_defaults->setObject(stored, kManualConnectionsKey);
    m_defaults->synchronize();
    addManualConnection(name, ipAddress, portNumber);
    return ManualConnectionResult::Added;
}

ServicePtr AdminCore::addManualConnection(const QString &name, const QString &ipAddress, int port)
{
    // Also guards the entries read from the defaults, which did not go through the check of the
    // typed text. Ports run from 1 to 65535; 0 and 65536 give null, and nothing is listed.
    if (name.isEmpty() || ipAddress.isEmpty() || port < 1 || port > 65535)
        return nullptr;
    ServicePtr service = VSService::serviceWithName(name, QString(), ipAddress, port, m_errorCallback);
    addService(service);
    return service;
}

ServicePtr AdminCore::serviceResolved(const ResolvedService &resolved)
{
    VSLog::appendLog(QStringLiteral("Resolved %@"), resolved.name);
    ServicePtr service = VSService::serviceWithNetService(resolved, m_errorCallback);
    addService(service);
    return service;
}

// Enters a client in the list: its delegate is set first, then its row and its id, and the signal
// follows when both lookups already find it. removeFromList() has to undo all of these. A null
// pointer, as from a failed creation, is ignored.
void AdminCore::addService(const ServicePtr &service)
{
    if (!service)
        return;
    VSLog::appendLog(QStringLiteral("Adding host %@ to list..."), service->state().hostName);
    service->update([this](VSService::State &state) { state.delegate = this; });
    placeService(service);
    m_byId.insert(service->id(), service);
    // One row more: the outline and the client menu take it as such, whatever the list's size.
    Q_EMIT serviceAdded(service);
    noteAvailability(service);
}

void AdminCore::placeService(const ServicePtr &service)
{
    // A client whose host is not known yet has an empty name, which must not match a group; it
    // goes to the top level until serviceLearnedHostName() moves it. The name is compared as an
    // exact string, and the first group that has it wins.
    const QString host = service->state().hostName;
    for (const auto &group : std::as_const(m_groups)) {
        if (!host.isEmpty() && group->state().hostNames.contains(host)) {
            group->addChild(service);
            return;
        }
    }
    insertSorted(service);
}

// A group has to be in both lists: m_groups is where clients are matched to it, m_items is what is
// shown and saved. Saving is left to the caller.
void AdminCore::addGroup(const std::shared_ptr<VSServiceGroup> &group)
{
    if (!group)
        return;
    m_groups.append(group);
    m_items.append(group);
    sortItems();
    Q_EMIT serviceListChanged();
}

void AdminCore::sortItems()
{
    // Stable, so rows with equal titles do not change places each time the list is sorted.
    std::stable_sort(m_items.begin(), m_items.end(), titleBefore);
}

// Places one row by binary search instead of sorting everything, so it counts on m_items being in
// order. With "Mac 1", "mac 2", "Mac 3" in the list, a new "mac 2" goes to index 2, before "Mac
// 3".
void AdminCore::insertSorted(const OutlineItem &item)
{
    // After its equals, where a stable sort of the list with the item appended puts it.
    m_items.insert(std::upper_bound(m_items.begin(), m_items.end(), item, titleBefore), item);
}

// Takes the client out of every place here that holds it: group, top level, selection, last
// selected clients and id table. One left behind would keep it alive and let later work reach a
// client that is no longer listed.
void AdminCore::removeFromList(const ServicePtr &service)
{
    if (const auto group = service->state().parent.lock())
        group->removeChild(service);
    m_items.removeIf([&](const OutlineItem &item) {
        const auto *row = std::get_if<ServicePtr>(&item);
        return row && *row == service;
    });
    m_selection.removeIf([&](const OutlineItem &item) {
        const auto *row = std::get_if<ServicePtr>(&item);
        return row && *row == service;
    });
    m_selectedServices.removeAll(service);
    m_byId.remove(service->id());
    service->update([](VSService::State &state) { state.delegate = nullptr; });
    // Comes after the removal from m_byId, which is what the check walks through. A removal can
    // end the availability but not bring it about, so there is nothing to check when it is already
    // false.
    if (m_servicesAvailable)
        updateAvailableServices();
    Q_EMIT serviceListChanged();
}

void AdminCore::removeService(const ServicePtr &service)
{
    if (!service)
        return;
    // Forgets the workstation's key as well. dropClient() alone keeps it, which is what happens
    // when a service found on the network goes away.
    forgetKey(service);
    dropClient(service);
}

void AdminCore::forgetKey(const ServicePtr &service)
{
    const QString name = service->keyName();
    if (name.isEmpty())
        return;
    // A failure is only logged, so the client can still be removed when the key file cannot be
    // changed.
    if (const auto forgotten = m_workstationKeys->forget(name); !forgotten)
        VSLog::appendLog(QStringLiteral("Unable to forget the key of %@: %@"), name, forgotten.errorText());
}

QString AdminCore::publicKeyText() const
{
    return m_identity ? m_identity->publicKeyText(ProgramKeys::keyComment()) : QString();
}

int AdminCore::printPublicKey()
{
    // Loads the key itself and uses no member, so it does not depend on what the constructor
    // loaded. The error goes to stderr and the result is 1, which leaves stdout with nothing but
    // the key for a script to read.
    const auto identity = ProgramKeys::load(ProgramKeys::kConsole);
    if (!identity) {
        std::fprintf(stderr, "%s\n", qPrintable(identity.errorText()));
        return 1;
    }
    std::printf("%s\n", qPrintable(identity.value()->publicKeyText(ProgramKeys::keyComment())));
    std::fflush(stdout);
    return 0;
}

void AdminCore::dropClient(const ServicePtr &service)
{
    // The connection is ended first, then what is kept about the client goes: its update count,
    // its errors and its row. serviceRemoved comes last, so a listener that looks at the list no
    // longer finds the client there.
    service->invalidate(false);
    if (m_updateCounts.remove(service->state().hostName) > 0)
        Q_EMIT softwareUpdateCountsChanged();
    m_errorCallback->removeErrorsForService(service);
    removeFromList(service);
    Q_EMIT serviceRemoved(service);
}

void AdminCore::lostDuringRun()
{
    // An update installation waits for each workstation's report: the lost one's wait ends with
    // its connection. Any other run ends now.
    m_accounting->endRunForLostWorkstation();
}

void AdminCore::removeNetService(const QString &serviceName)
{
    VSLog::appendLog(QStringLiteral("Service removed: %@"), serviceName);
    lostDuringRun();
    // allServices() returns a list of its own, so dropClient() can change m_items inside the loop.
    // Clients without a network service, such as manual ones, do not match.
    for (const ServicePtr &service : allServices()) {
        const auto netService = service->state().netService;
        if (netService && netService->name == serviceName) {
            dropClient(service);
            break;
        }
    }
    Q_EMIT serviceListChanged();
    reloadServiceOutlineView();
    updateAvailableServices();
}

ServicePtr AdminCore::serviceWithId(quint64 id) const
{
    ServicePtr found;
    // The lambda refers to a local variable, which is sound because postAndWait() returns only
    // after it has run or been given up. In the second case, as for an unknown id, the result is
    // null.
    auto find = [this, id, &found] { found = m_byId.value(id); };
    if (m_channel->onMainThread())
        find();
    else
        m_channel->postAndWait(find);
    return found;
}

QList<ClientRow> AdminCore::selectedRows()
{
    QList<ClientRow> rows;
    for (const ServicePtr &service : updateSelectedServices())
        rows.append(service->row());
    return rows;
}

ServicePtr AdminCore::serviceWithIPAddress(const QString &address) const
{
    // Without this test an empty address would match the first client whose own address is not
    // known yet.
    if (address.isEmpty())
        return nullptr;
    for (const ServicePtr &service : allServices()) {
        if (service->ipAddress() == address)
            return service;
    }
    return nullptr;
}

void AdminCore::updateAvailableServices()
{
    // True as soon as one client is connected and has no error code; the walk stops at the first.
    // The signal is sent only when the value changes, so this may be called after any change.
    bool available = false;
    for (const ServicePtr &service : std::as_const(m_byId)) {
        if (service->connection().connected && service->state().errorCode == 0) {
            available = true;
            break;
        }
    }
    if (available == m_servicesAvailable)
        return;
    m_servicesAvailable = available;
    Q_EMIT servicesAvailableChanged(available);
}

void AdminCore::noteAvailability(const ServicePtr &service)
{
    // Avoids the walk in the usual case: a client that is ready proves availability by itself.
    // Only when this one is not ready while the flag is set must the others be looked at, as it
    // may have been the last.
    if (service->connection().connected && service->state().errorCode == 0) {
        if (!m_servicesAvailable) {
            m_servicesAvailable = true;
            Q_EMIT servicesAvailableChanged(true);
        }
    } else if (m_servicesAvailable) {
        updateAvailableServices();   // it may have been the one that made it hold
    }
}

// ---- groups ------------------------------------------------------------------------------------

std::shared_ptr<VSServiceGroup> AdminCore::addServiceGroup()
{
    VSLog::appendLog(QStringLiteral("Adding new service group..."));
    QStringList taken;
    for (const OutlineItem &item : std::as_const(m_items)) {
        if (const auto *group = std::get_if<std::shared_ptr<VSServiceGroup>>(&item))
            taken.append((*group)->state().name);
    }
    // The first free name is used: with "Group" and "Group 1" taken, i = 1 gives "Group 1", i = 2
    // gives "Group 2", and the loop ends. Names must differ because saveGroups() uses them as map
    // keys.
    QString name = QStringLiteral("Group");
    for (int i = 1; taken.contains(name); ++i)
        name = QStringLiteral("Group %1").arg(i);
    const auto group = VSServiceGroup::serviceGroupWithName(name);
    addGroup(group);
    reloadServiceOutlineView();
    saveGroups();
    return group;
}

void AdminCore::moveService(const ServicePtr &service, const std::shared_ptr<VSServiceGroup> &group)
{
    if (!service)
        return;
    const VSService::State fields = service->state();
    // A null pointer means the top level on either side, so a client that is already where it
    // should go, in a group or outside, is left alone.
    const std::shared_ptr<VSServiceGroup> from = fields.parent.lock();
    if (from == group)
        return;
    if (from) {
        from->removeChild(service);
        // The host name has to go as well as the child: placeService() goes by the saved names,
        // and would put the client back into the old group at the next start.
        from->removeHostName(fields.hostName);
    } else {
        m_items.removeIf([&](const OutlineItem &item) {
            const auto *row = std::get_if<ServicePtr>(&item);
            return row && *row == service;
        });
    }
    if (group)
        group->addChild(service);
    else
        m_items.append(service);
    sortItems();
    saveGroups();
    Q_EMIT serviceListChanged();
}

bool AdminCore::renameGroup(const std::shared_ptr<VSServiceGroup> &group, const QString &name)
{
    if (!group || name.trimmed().isEmpty())
        return false;
    // Another group with exactly this name would share its key in the saved map, and one of the
    // two would be lost. The group itself is left out of the comparison, so giving it its present
    // name is accepted.
    for (const OutlineItem &item : std::as_const(m_items)) {
        const auto *other = std::get_if<std::shared_ptr<VSServiceGroup>>(&item);
        if (other && *other != group && (*other)->state().name == name)
            return false;
    }
    const QString old = group->rename(name);
    // Expanded groups are remembered by name, so the entry has to follow the new one; a collapsed
    // group has no entry and gets none.
    if (m_expandedGroups.removeAll(old) > 0)
        m_expandedGroups.append(name);
    sortItems();
    saveGroups();
    Q_EMIT serviceListChanged();
    return true;
}

void AdminCore::resortItems()
{
    sortItems();
    Q_EMIT serviceListChanged();
}

// Removing a group moves its members to the top level and keeps them. Removing a manual client
// deletes its stored connection and its key. Both kinds of row may come in one call, and the list
// is sorted, announced and saved once at the end.
void AdminCore::removeServiceGroupRows(const QList<OutlineItem> &rows)
{
    if (rows.isEmpty())
        return;
    VSLog::appendLog(QStringLiteral("Removing service group..."));
    for (const OutlineItem &row : rows) {
        if (const auto *groupRow = std::get_if<std::shared_ptr<VSServiceGroup>>(&row)) {
            const std::shared_ptr<VSServiceGroup> group = *groupRow;
            // A copy, because removeChild() changes the group's own list while the loop runs.
            const QList<ServicePtr> members = group->state().children;
            for (const ServicePtr &member : members) {
                group->removeChild(member);
                // A member that already has a row at the top level must not get a second one.
                const bool listed = std::any_of(m_items.cbegin(), m_items.cend(), [&](const OutlineItem &item) {
                    const auto *client = std::get_if<ServicePtr>(&item);
                    return client && *client == member;
                });
                if (!listed)
                    m_items.append(member);
            }
            // Out of m_groups too, or placeService() would go on putting new clients into a group
            // that is not shown.
            m_groups.removeAll(group);
            m_items.removeIf([&](const OutlineItem &item) {
                const auto *other = std::get_if<std::shared_ptr<VSServiceGroup>>(&item);
                return other && *other == group;
            });
            m_selection.removeIf([&](const OutlineItem &item) {
                const auto *other = std::get_if<std::shared_ptr<VSServiceGroup>>(&item);
                return other && *other == group;
            });
            continue;
        }
        const ServicePtr service = std::get<ServicePtr>(row);
        if (!service || !service->state().isManual)
            continue;   // a client found by DNS-SD comes and goes with its service
        removeStoredManualConnection(service);
        forgetKey(service);
        // A group member loses its connection and its stored entry but keeps its row, while one at
        // the top level is dropped completely.
        if (service->state().parent.lock()) {
            service->disconnect();   // a group member stays in its group
        } else {
            // Out of the list for good: its connection ends without coming back.
            dropClient(service);
        }
    }
    sortItems();
    Q_EMIT serviceListChanged();
    reloadServiceOutlineView();
    saveGroups();
}

bool AdminCore::removeStoredManualConnection(const ServicePtr &service)
{
    const VSService::State fields = service->state();
    const ManualConnection connection{fields.name, fields.manualIP, fields.port};
    QVariantList stored = m_defaults->objectForKey(kManualConnectionsKey).toList();
    // Only the first match is removed, and the loop returns at once, because the indexes after it
    // have shifted. False means that nothing was stored for this client, and the defaults are then
    // not written.
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (connection.matches(stored.at(i))) {
            stored.removeAt(i);
            m_defaults->setObject(stored, kManualConnectionsKey);
            m_defaults->synchronize();
            return true;
        }
    }
    return false;
}

void AdminCore::saveGroups()
{
    VSLog::appendLog(QStringLiteral("Saving groups..."));
    QVariantMap groups;
    for (const OutlineItem &item : std::as_const(m_items)) {
        if (const auto *group = std::get_if<std::shared_ptr<VSServiceGroup>>(&item)) {
            // The whole map is built anew from the rows and replaces the stored one, so removed
            // groups and old names disappear without being deleted one by one.
            const VSServiceGroup::State saved = (*group)->state();
            groups.insert(saved.name, saved.hostNames);
        }
    }
    m_defaults->setObject(groups, kGroupsKey);
    m_defaults->setObject(m_expandedGroups, kExpandedGroupsKey);
    m_defaults->synchronize();
}

QList<ServicePtr> AdminCore::allServices() const
{
    // Gathers top-level clients and group members in the order of the rows. The result is a new
    // list that shares ownership of the clients, so callers can change m_items while they go
    // through it.
    QList<ServicePtr> all;
    for (const OutlineItem &item : m_items) {
        if (const auto *service = std::get_if<ServicePtr>(&item))
            all.append(*service);
        else
            all.append(std::get<std::shared_ptr<VSServiceGroup>>(item)->state().children);
    }
    return all;
}

ServicePtr AdminCore::serviceWithHostName(const QString &hostname) const
{
    if (hostname.isEmpty())
        return nullptr;
    const QString wanted = withFinalDot(hostname);
    // Two passes, so that a client's main name goes before another's additional names: if A also
    // answers to "lab.local" and B is called "lab.local.", B is found even when A comes first.
    const QList<ServicePtr> all = allServices();
    for (const ServicePtr &service : all) {
        const QString host = service->state().hostName;
        if (!host.isEmpty() && withFinalDot(host) == wanted)
            return service;
    }
    for (const ServicePtr &service : all) {
        for (const QString &other : service->state().availableHostNames) {
            if (!other.isEmpty() && withFinalDot(other) == wanted)
                return service;
        }
    }
    return nullptr;
}

void AdminCore::reconnect(const ServicePtr &service)
{
    if (service)
        service->connectOnThread(m_errorCallback);
}

void AdminCore::fetchAllConfigurations(bool startTimeout)
{
    // One job for each client, so a slow answer does not hold back the calling thread. The lambda
    // holds the client, which may be removed from the list before its job starts.
    for (const ServicePtr &service : allServices())
        m_workers->run([service, startTimeout] { service->fetchInitialConfiguration(startTimeout); });
}

QString AdminCore::friendlyServiceName(const QString &hostname)
{
    // The leading :: selects the free function; without it the method would call itself without
    // end.
    return ::friendlyServiceName(hostname);
}

QByteArray AdminCore::fetchLargeServiceIcon(const ServicePtr &service)
{
    if (!service)
        return {};
    const VSService::State fields = service->state();
    const QString &host = fields.hostName;
    // Icons are cached by host name, and a picture found there saves the remote call. Otherwise
    // the calling thread waits for the agent's answer.
    const QByteArray cached = ServiceIcons::lookup(ServiceIcons::Cache::Large, host);
    if (ServiceIcons::isImage(cached)) {
        VSLog::appendLog(QStringLiteral("Getting cached large icon for service %@..."), fields.name);
        return cached;
    }
    VSLog::appendLog(QStringLiteral("Getting remote large icon for service %@..."), fields.name);
    const QVariant answer = m_calls->objectFromRemoteMethod(
        AgentCall::fetch(AgentSelector::computerIconOfSize, QVariantMap{{QStringLiteral("width"), 48}, {QStringLiteral("height"), 48}}),
        service);
    // The type is tested before the content because toByteArray() would also turn other values,
    // such as a string, into bytes.
    if (answer.typeId() != QMetaType::QByteArray || !ServiceIcons::isImage(answer.toByteArray()))
        return {};   // no picture: not kept, so the next fetch asks again
    ServiceIcons::store(ServiceIcons::Cache::Large, host, answer.toByteArray());
    return answer.toByteArray();
}

// ---- the selection ---------------------------------------------------------------------------

void AdminCore::setOutlineSelection(const QList<OutlineItem> &rows)
{
    // The rows are kept as they are and turned into clients only when asked for, so a selected
    // group stands for the members it has at that moment.
    m_selection = rows;
}

QList<ServicePtr> AdminCore::updateSelectedServices()
{
    // An empty selection stands for the whole list. Members of groups are taken in place of the
    // group: with A and a group of A and B selected, the result is A, B. The result is also kept
    // in m_selectedServices.
    const QList<OutlineItem> rows = m_selection.isEmpty() ? m_items : m_selection;
    QList<ServicePtr> selected;
    QSet<const VSService *> taken;   // a client selected itself and through its group counts once
    const auto take = [&](const ServicePtr &service) {
        if (service && !taken.contains(service.get())) {
            taken.insert(service.get());
            selected.append(service);
        }
    };
    for (const OutlineItem &row : rows) {
        if (const auto *service = std::get_if<ServicePtr>(&row)) {
            take(*service);
        } else {
            const QList<ServicePtr> members = std::get<std::shared_ptr<VSServiceGroup>>(row)->state().children;
            for (const ServicePtr &member : members)
                take(member);
        }
    }
    m_selectedServices = selected;
    return selected;
}

int AdminCore::selectedServiceCount()
{
    // Nothing selected stands for every client, each of them once.
    if (m_selection.isEmpty())
        return int(m_byId.size());
    return int(updateSelectedServices().size());
}

QList<ServicePtr> AdminCore::selectedServices()
{
    QList<ServicePtr> selected;
    // For callers on other threads: the selection is read on the main thread while they wait. The
    // list stays empty when the channel no longer runs the work.
    m_channel->postAndWait([this, &selected] { selected = updateSelectedServices(); });
    return selected;
}

// ---- processing and the status progress ---------------------------------------------------------

bool AdminCore::isProcessing() const
{
    return m_accounting->state().processing;
}

bool AdminCore::processingCancelled() const
{
    return m_accounting->state().cancelled;
}

bool AdminCore::isInstallingUpdate() const
{
    return m_accounting->state().installingUpdate;
}

int AdminCore::taskThreadCount() const
{
    return m_accounting->state().count;
}

void AdminCore::cancelProgress()
{
    // Stops the run, its task threads and the pending agent calls together. The credentials use
    // this too, through their cancelAllProgress hook.
    m_accounting->cancelProcessing();
    m_accounting->cancelTaskThreads();
    m_agentCalls->cancelAll();
}

AgentCalls &AdminCore::agentCalls() const
{
    return *m_agentCalls;
}

std::shared_ptr<ErrorQueue> AdminCore::errors() const
{
    return m_errorCallback;
}

void AdminCore::setCredentialsPrompt(CredentialsPrompt *prompt)
{
    // The prompt and the authorization calls below go to the console's own credentials, even after
    // setCredentialsProvider() has given the remote calls another provider.
    m_ownCredentials->setPrompt(prompt);
}

void AdminCore::authorize(const QString &userName, const QString &password, bool applyToAll, bool addToKeychain)
{
    m_ownCredentials->authorize(userName, password, applyToAll, addToKeychain);
}

void AdminCore::skipAuth()
{
    m_ownCredentials->skipAuth();
}

void AdminCore::cancelAuth()
{
    m_ownCredentials->cancelAuth();
}

bool AdminCore::securityRemovePasswords()
{
    return m_ownCredentials->securityRemovePasswords();
}

void AdminCore::setInstallingUpdate(bool installing)
{
    m_accounting->setInstallingUpdate(installing);
}

void AdminCore::stopAwaitingAgent(quint64 clientId)
{
    m_accounting->agentGone(clientId);
}

void AdminCore::setProcessingCancelled()
{
    m_accounting->cancelProcessing();
}

RunToken AdminCore::startStatusProgress(const QList<quint64> &clientIds)
{
    // Must be asked before beginRun(), which starts or joins a run; afterwards the two cases could
    // not be told apart.
    if (!isProcessing())
        m_runWorkstations.clear();   // a run of its own, not a call joining one
    const RunToken run = m_accounting->beginRun();
    // A set, so a workstation that several calls of one run ask counts once. Clients 1, 2, 3 and
    // then 3, 4 make a maximum of 5 steps but 4 workstations.
    for (const quint64 id : clientIds)
        m_runWorkstations.insert(id);
    const int clients = int(clientIds.size());
    if (!m_statusProgress.running) {
        // A fresh progress begins at 0 with one step for each client. With a single step or none
        // there is nothing to show in between, so the bar is indeterminate until a joining call
        // raises the maximum above 1.
        m_statusProgress = StatusProgress{true, 0, clients, clients <= 1};
    } else {
        m_statusProgress.maximum += clients;   // a fan-out joining the run in progress
        m_statusProgress.indeterminate = m_statusProgress.maximum <= 1;
    }
    m_statusProgress.workstations = int(m_runWorkstations.size());
    Q_EMIT statusProgressChanged();
    return run;
}

void AdminCore::progressSheetOpened()
{
    // Left alone when a run is already going on, since its workstations are still being counted.
    // The sheet then begins a run of its own and keeps the token for progressSheetEnded().
    if (!isProcessing()) {
        m_runWorkstations.clear();
        m_statusProgress.workstations = 0;
    }
    // A cancelled run is over for the accounting: the next beginning is a fresh run, whose flag
    // starts cleared.
    m_sheetRun = m_accounting->beginRun();
}

void AdminCore::progressSheetEnded()
{
    // exchange() empties m_sheetRun as it reads it, so a second call, or one without an opened
    // sheet, does nothing.
    if (const auto run = std::exchange(m_sheetRun, std::nullopt))
        m_accounting->endRunIfIdle(*run);
}

void AdminCore::incrementStatusProgress(int steps)
{
    // Steps that arrive after the end of the progress are dropped, so they do not count towards
    // the next one.
    if (!m_statusProgress.running || steps <= 0)
        return;
    m_statusProgress.value += steps;
    Q_EMIT statusProgressChanged();
}

void AdminCore::endStatusProgress()
{
    // Called from the accounting through the channel. The signal is sent only if the progress was
    // running; value and maximum stay as they are until the next start replaces them.
    const bool wasRunning = m_statusProgress.running;
    m_statusProgress.running = false;
    if (wasRunning)
        Q_EMIT statusProgressChanged();
}

// ---- notifications ---------------------------------------------------------------------------

void AdminCore::handleNotification(const ConsoleNotification &notification)
{
    // The core acts on a notification before it passes it on at the end, so listeners of
    // notificationPosted see the list and the availability already brought up to date. Names that
    // are not handled here are passed on all the same.
    if (notification.name == ConsoleNotificationName::postLocalError) {
        const qint64 code = integerOf(notification.userInfo.value(QStringLiteral("errorcode")));
        const QString host = notification.userInfo.value(QStringLiteral("hostname")).toString();
        // Only a positive code with a known host makes an error entry; a missing value does not.
        if (code >= 1 && !host.isEmpty())
            m_errorCallback->addErrorToQueue(ErrorObject::mdwk(code), host);
    } else if (notification.name == ConsoleNotificationName::errorLabelRefresh) {
        // The queue keeps the error table's order, so the table and an upload both see it so.
        m_errorCallback->sortErrorQueue(
            ViewSorting(*m_defaults).savedOrder(SortableView::errorLogTable, SortableView::errorLogColumns));
    } else if (notification.name == ConsoleNotificationName::taskFinished) {
        if (notification.service)
            m_accounting->agentTaskFinished(notification.service->id());
    } else if (notification.name == ConsoleNotificationName::serviceInvalidated) {
        VSLog::appendLog(QStringLiteral("Invalidating service..."));
        if (!notification.service) {
            VSLog::appendLog(QStringLiteral("Unable to invalidate service - service not found."));
        } else if (const auto netService = notification.service->state().netService) {
            // A client found by DNS-SD goes; a manual one stays, disconnected, until the user
            // removes it.
            VSLog::appendLog(QStringLiteral("Service removed: %@"), netService->name);
            // As in removeNetService(), the run is told before the client goes. netService is a
            // local copy, so its name can still be used after the client has been dropped.
            lostDuringRun();
            dropClient(notification.service);
            reloadServiceOutlineView();
            if (m_browser)
                m_browser->recheck(netService->name);
        } else if (notification.service->takeGoodbye() && notification.service->state().isManual
                   && serviceWithId(notification.service->id())) {
            // A manual client stays in the list; after its agent's goodbye the agent is expected
            // back (a restart, the pane switched off and on), and no announcement will say so:
            // keep trying every 8 s.
            notification.service->resumeReconnecting(m_errorCallback);
        }
        updateAvailableServices();
    } else if (notification.name == ConsoleNotificationName::serviceRefresh) {
        // A client's row changed (connection, error code, configuration): so may availability.
        if (notification.service && m_byId.contains(notification.service->id()))
            noteAvailability(notification.service);
    } else if (notification.name == ConsoleNotificationName::serviceConnectFailed) {
        VSLog::appendLog(QStringLiteral("Service connection failed."));
        if (notification.service && !m_troubleshooterAutoLaunched) {
            // Requested once in the life of this object, however many connections fail afterwards.
            m_troubleshooterAutoLaunched = true;
            Q_EMIT connectionTroubleshooterRequested();
        }
        updateAvailableServices();
    }
    Q_EMIT notificationPosted(notification);
}

// ---- delegate and parent -----------------------------------------------------------------------

void AdminCore::serviceConnected(const ServicePtr &service)
{
    // One client changed: its availability and its own row, nothing that grows with the list.
    if (!service || !m_byId.contains(service->id()))
        return;
    // The signal below goes straight to the listeners and not through handleNotification(), so the
    // availability has to be noted here.
    noteAvailability(service);
    Q_EMIT notificationPosted(ConsoleNotification{ConsoleNotificationName::serviceRefresh, {}, service});
}

void AdminCore::serviceLearnedHostName(const ServicePtr &service)
{
    // A client typed in by address is listed before its agent names its host; the saved groups
    // hold it by that name, so it joins its group now.
    if (!service || !m_byId.contains(service->id()))
        return;
    Q_EMIT hostNameLearned(service);
    const VSService::State fields = service->state();
    // A client that is already in a group stays there, even if another group has its host name
    // too.
    if (fields.parent.lock())
        return;
    const QString &host = fields.hostName;
    for (const auto &group : std::as_const(m_groups)) {
        if (!group->state().hostNames.contains(host))
            continue;
        // The row is taken from the top level before the client joins the group, or allServices()
        // would return it twice. The number removed also tells whether it was there at all.
        const auto removed = m_items.removeIf([&](const OutlineItem &item) {
            const auto *row = std::get_if<ServicePtr>(&item);
            return row && *row == service;
        });
        if (removed == 0)
            return;   // no longer listed
        group->addChild(service);
        Q_EMIT serviceListChanged();
        reloadServiceOutlineView();
        return;
    }
}

void AdminCore::setSoftwareUpdateCount(const QVariant &count, const QString &hostname)
{
    if (hostname.isEmpty())
        return;
    // Worked out on a copy and compared, so the signal is sent only for a real change: a count of
    // 3 is stored, a second 3 does nothing, and 0 or less deletes the entry.
    QVariantMap counts = m_updateCounts;
    if (integerOf(count) <= 0)
        counts.remove(hostname);
    else
        counts.insert(hostname, integerOf(count));
    if (counts == m_updateCounts)
        return;
    m_updateCounts = counts;
    Q_EMIT softwareUpdateCountsChanged();
}

std::optional<QVariantMap> AdminCore::checkForUpdatesToSelf() const
{
    return m_selfUpdate->checkForUpdatesToSelf();
}

Result<void> AdminCore::selfUpdateCheckable() const
{
    return m_selfUpdate->checkable();
}

void AdminCore::checkForUpdatesToSelfOnThread() const
{
    m_selfUpdate->checkForUpdatesToSelfOnThread();
}

void AdminCore::checkForUpdatesToSelf(QObject *context,
                                      std::function<void(const std::optional<QVariantMap> &record)> done)
{
    // The thread works on a copy: it may outlive this object, and then hands nothing over.
    const auto update = std::make_shared<const SelfUpdate>(*m_selfUpdate);
    m_workers->start(QStringLiteral("vs-self-update"), [update, channel = m_channel, guard = QPointer<QObject>(context),
                                                        done = std::move(done)] {
        const std::optional<QVariantMap> record = update->checkForUpdatesToSelf();
        // The answer returns to the main thread before the context is tested, and done is not
        // called if the context has been deleted by then.
        channel->post([guard, done, record] {
            if (guard)
                done(record);
        });
    });
}

void AdminCore::installSelfUpdate(const QString &url)
{
    m_selfUpdate->installSelfUpdate(url);
}

void AdminCore::updateSoftwareUpdateCountForItem(const ServicePtr &service)
{
    if (!service)
        return;
    // The agent counts on its side and answers later through the back-channel
    // ("setSoftwareUpdateCount:hostname:"), which stores the count. Every new connection asks,
    // so the ask goes to the connecting pool: a thread made for each one would cost the main
    // thread a thread start per workstation, and a fleet coming up thousands of them at once.
    m_connectors->run([calls = m_calls, service] {
        calls->executeRemoteMethod(AgentCall::execute(AgentSelector::fetchSoftwareUpdateAvailableUpdateCount), service);
    });
}

void AdminCore::displayCrashDialogForClient(const ServicePtr &service, const QString &log)
{
    Q_EMIT crashLogReported(service, log);
}

void AdminCore::reloadServiceOutlineView()
{
    // Carries no service, which tells listeners that the list as a whole may have changed. It is
    // sent directly, so handleNotification() does not see it.
    Q_EMIT notificationPosted(ConsoleNotification{ConsoleNotificationName::serviceRefresh, {}, {}});
}

void AdminCore::removeStoredPasswordForHost(const QString &hostname)
{
    // Asks the provider set last, which need not be the console's own credentials.
    if (m_credentials && !hostname.isEmpty())
        m_credentials->removeStoredPasswordForHost(hostname);
}

void AdminCore::faultlensAddLogs(const QVariantList &logs, const QString &hostname)
{
    Q_EMIT faultlensLogsAdded(logs, hostname);
}
