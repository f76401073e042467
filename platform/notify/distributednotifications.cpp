#include "distributednotifications.h"

#include "check.h"
#include "notificationreceiver_p.h"
#include "propertylist.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QHash>
#include <QLoggingCategory>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {
Q_LOGGING_CATEGORY(lcNotify, "mdwk.notify", QtWarningMsg)

// The one broadcast signal: (name, user info as a binary property list; empty for none).
const QString kPath = QStringLiteral("/com/vellastone/DistributedNotifications");
const QString kInterface = QStringLiteral("com.vellastone.DistributedNotifications");
const QString kMember = QStringLiteral("Posted");
const char *const kDeliverSlot = SLOT(deliver(QString,QByteArray));

struct Observer
{
    NotificationReceiver *receiver = nullptr;   // goes with its context
    const QObject *context = nullptr;           // only compared, never used
};

struct Registry
{
    std::mutex mutex;
    QHash<DistributedNotifications::ObserverId, Observer> observers;   // guarded by mutex
    std::atomic<DistributedNotifications::ObserverId> nextId{1};
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

std::atomic<bool> g_warnedNoBus{false};

std::mutex g_gateMutex;
std::function<void(const QString &)> g_observeGate;   // tests only

// The session bus, or a Failure naming why there is none (warned about once per process).
Result<QDBusConnection> sessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        return bus;
    const QString reason = bus.lastError().isValid() ? bus.lastError().message()
                                                     : QStringLiteral("no address is set");
    const QString what = QStringLiteral("No D-Bus session bus, so no notifications reach other processes: %1").arg(reason);
    if (!g_warnedNoBus.exchange(true))
        qCWarning(lcNotify).noquote() << what;
    return Failure{what};
}

// Messages of one connection reach the bus in the order they were sent, so the answer to a call
// sent now means the bus has everything sent before it.
void waitUntilTheBusHasAllSent(const QDBusConnection &bus)
{
    const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                             QStringLiteral("/org/freedesktop/DBus"),
                                                             QStringLiteral("org.freedesktop.DBus"),
                                                             QStringLiteral("GetId"));
    bus.call(ping, QDBus::Block, 5000);
}

} // namespace

NotificationReceiver::NotificationReceiver(DistributedNotifications::ObserverId id, QString name,
                                           DistributedNotifications::Handler handler)
    : m_id(id), m_name(std::move(name)), m_handler(std::move(handler))
{}

NotificationReceiver::~NotificationReceiver()
{
    Registry &r = registry();
    std::scoped_lock lock(r.mutex);
    r.observers.remove(m_id);
}

void NotificationReceiver::deliver(const QString &name, const QByteArray &userInfo)
{
    // The bus filters by name already; this keeps a foreign match rule from reaching us.
    if (removed.load() || name != m_name)
        return;
    QVariantMap info;
    if (!userInfo.isEmpty()) {
        const Result<QVariant> decoded = PropertyList::fromBytes(userInfo);
        if (!decoded.ok() || decoded.value().typeId() != QMetaType::QVariantMap) {
            qCWarning(lcNotify) << "dropped notification" << name << "of" << userInfo.size()
                                << "bytes: its user info is not a property-list dictionary";
            return;
        }
        info = decoded.value().toMap();
    }
    m_handler(name, info);
}

Result<void> DistributedNotifications::post(const QString &name, const QVariantMap &userInfo)
{
    if (name.isEmpty())
        return Failure{QStringLiteral("A notification needs a name.")};
    QByteArray encoded;
    if (!userInfo.isEmpty()) {
        Result<QByteArray> bytes = PropertyList::toBytes(userInfo, PropertyList::Format::Binary);
        if (!bytes.ok())
            return Failure{QStringLiteral("The user info of notification %1 has no property-list form: %2")
                               .arg(name, bytes.errorText())};
        encoded = std::move(bytes).value();
    }
    Result<QDBusConnection> bus = sessionBus();
    if (!bus.ok())
        return bus.failure();
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, kMember);
    signal << name << encoded;
    if (!bus.value().send(signal))
        return Failure{QStringLiteral("Could not post notification %1: %2").arg(name, bus.value().lastError().message())};
    // send() only queues the signal for the connection's own thread: a program that posts and
    // then exits could lose it. Once the bus answers a call queued after it, the bus has it.
    waitUntilTheBusHasAllSent(bus.value());
    return {};
}

Result<DistributedNotifications::ObserverId> DistributedNotifications::observe(const QString &name, QObject *context,
                                                                               Handler handler)
{
    if (!context)
        context = QCoreApplication::instance();
    VS_CHECK(context, return Failure{QStringLiteral("Observing needs an application object or a context.")});
    VS_CHECK(handler, return Failure{QStringLiteral("Observing needs a handler.")});
    if (name.isEmpty())
        return Failure{QStringLiteral("Observing needs a notification name.")};
    Result<QDBusConnection> bus = sessionBus();
    if (!bus.ok())
        return bus.failure();

    Registry &r = registry();
    const ObserverId id = r.nextId.fetch_add(1);
    auto *receiver = new NotificationReceiver(id, name, std::move(handler));
    {
        std::scoped_lock lock(r.mutex);
        r.observers.insert(id, Observer{receiver, context});
    }
    if (!bus.value().connect(QString(), kPath, kInterface, kMember, QStringList{name}, QString(), receiver,
                             kDeliverSlot)) {
        const QString why = bus.value().lastError().message();
        delete receiver;
        return Failure{QStringLiteral("Could not observe notification %1: %2").arg(name, why)};
    }

    // The receiver's home is the context's thread, where the bus delivers to it, and it goes
    // with the context (deleted there, as the context's end begins).
    receiver->moveToThread(context->thread());
    QObject::connect(context, &QObject::destroyed, receiver, [receiver] { delete receiver; }, Qt::DirectConnection);

    // The match rule went out before this call on the same connection, so once the bus has
    // answered it, the rule is in force.
    std::function<void(const QString &)> gate;
    {
        std::scoped_lock lock(g_gateMutex);
        gate = g_observeGate;
    }
    if (gate)
        gate(name);
    waitUntilTheBusHasAllSent(bus.value());
    return id;
}

void DistributedNotifications::removeObserver(ObserverId id)
{
    Registry &r = registry();
    std::scoped_lock lock(r.mutex);   // the receiver cannot finish its destruction meanwhile
    const Observer observer = r.observers.take(id);
    if (!observer.receiver)
        return;
    observer.receiver->removed.store(true);
    observer.receiver->deleteLater();
}

void DistributedNotifications::removeObservers(const QObject *context)
{
    Registry &r = registry();
    std::scoped_lock lock(r.mutex);
    for (auto it = r.observers.begin(); it != r.observers.end();) {
        if (it->context == context) {
            it->receiver->removed.store(true);
            it->receiver->deleteLater();
            it = r.observers.erase(it);
        } else {
            ++it;
        }
    }
}

void DistributedNotifications::setObserveGateForTesting(std::function<void(const QString &name)> gate)
{
    std::scoped_lock lock(g_gateMutex);
    g_observeGate = std::move(gate);
}
