/*
 * Follows the seat and session state that systemd-logind publishes over D-Bus and turns it into Qt
 * signals. start() picks the bus, reads the console user and the own session once as a baseline,
 * and then subscribes. From then on the D-Bus signals reach the slots of Private on the monitor's
 * thread; the seat and session slots ask logind again and emit only when the answer differs from
 * the stored one, while sleep, shutdown and lock events are passed straight on. The console user
 * is kept behind a lock because other threads read it.
 */
#include "sessionmonitor.h"

#include "synchronized.h"
#include "systemfacts.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QUuid>

#include <unistd.h>

// The threshold is warning, so the debug messages below appear only when logging rules enable this
// category.
Q_LOGGING_CATEGORY(lcSession, "mdwk.session", QtWarningMsg)

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSeatPath = QStringLiteral("/org/freedesktop/login1/seat/seat0");
const QString kSeatInterface = QStringLiteral("org.freedesktop.login1.Seat");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kUserInterface = QStringLiteral("org.freedesktop.login1.User");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr int kCallTimeoutMs = 5000;

// The object path of a "(so)" structure (a session or user reference) inside a variant.
QString objectPathOfReference(const QVariant &value)
{
    // A failed property call arrives here as an invalid variant and leaves as an empty path, so
    // callers can nest the two calls without a check between them.
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return {};
    const QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("(so)") && argument.currentSignature() != QLatin1String("(uo)"))
        return {};
    QString path;
    argument.beginStructure();
    // Inside the structure currentSignature() describes the next element. The argument is read
    // strictly forward, so the id or uid has to be taken out, though it is not used, before the
    // object path can be read.
    if (argument.currentSignature() == QLatin1String("s")) {
        QString id;
        argument >> id;
    } else {
        uint uid = 0;
        argument >> uid;
    }
    QDBusObjectPath objectPath;
    argument >> objectPath;
    argument.endStructure();
    path = objectPath.path();
    // The path "/" stands for no object, for example a seat without an active session, and becomes
    // empty text so that callers test one thing.
    return path == QLatin1String("/") ? QString() : path;
}

} // namespace

class SessionMonitor::Private : public QObject
{
    Q_OBJECT
public:
    // A child of the monitor, so it follows it to another thread.
    explicit Private(SessionMonitor *owner) : QObject(owner), q(owner) {}
    ~Private() override
    {
        // Set only for a connection opened under its own name. The system bus connection is shared
        // by the whole process and must stay open.
        if (m_connected)
            QDBusConnection::disconnectFromBus(m_connectionName);
    }

    QDBusConnection bus() const
    {
        return m_ownConnection ? QDBusConnection(m_connectionName) : QDBusConnection::systemBus();
    }

    QVariant property(const QString &path, const QString &interface, const QString &name, bool *ok = nullptr) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kPropertiesInterface, QStringLiteral("Get"));
        call << interface << name;
        // QDBus::Block waits without running the event loop, so no slot of this object can start
        // in the middle of a read.
        const QDBusMessage reply = bus().call(call, QDBus::Block, kCallTimeoutMs);
        const bool good = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1;
        if (ok)
            *ok = good;
        if (!good) {
            qCDebug(lcSession) << "property" << path << name << "failed:" << reply.errorMessage();
            return {};
        }
        // Properties.Get wraps its result in a D-Bus variant, which has to be unwrapped once to
        // reach the value itself.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // The console user as logind sees it now; `answered` tells whether logind replied at all.
    QString readConsoleUser(bool *answered) const
    {
        // Only this first query reports through `answered`. It separates a seat without an active
        // session (true, empty result) from a logind that gave no reply (false).
        const QString session =
            objectPathOfReference(property(kSeatPath, kSeatInterface, QStringLiteral("ActiveSession"), answered));
        if (session.isEmpty())
            return {};
        if (property(session, kSessionInterface, QStringLiteral("Class")).toString() == QLatin1String("greeter"))
            return {};
        return property(session, kSessionInterface, QStringLiteral("Name")).toString();
    }

    QString findOwnSession() const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface,
                                                           QStringLiteral("GetSessionByPID"));
        // The cast matters: D-Bus matches argument types exactly, and logind expects an unsigned
        // 32-bit number here, as it does for the user id below.
        call << uint(::getpid());
        const QDBusReply<QDBusObjectPath> bySession = bus().call(call, QDBus::Block, kCallTimeoutMs);
        if (bySession.isValid() && bySession.value().path() != QLatin1String("/"))
            return bySession.value().path();
        // A program started by the user's service manager belongs to no session: take the
        // session its user shows on the display.
        call = QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, QStringLiteral("GetUser"));
        call << uint(::geteuid());
        const QDBusReply<QDBusObjectPath> user = bus().call(call, QDBus::Block, kCallTimeoutMs);
        if (!user.isValid())
            return {};
        return objectPathOfReference(property(user.value().path(), kUserInterface, QStringLiteral("Display")));
    }

    bool readOwnSessionActive() const
    {
        // Without an own session this stays false, so neither sessionBecameActive() nor
        // sessionResignedActive() is ever emitted.
        return !m_ownSession.isEmpty()
            && property(m_ownSession, kSessionInterface, QStringLiteral("Active")).toBool();
    }

    void setConsoleUser(const QString &user)
    {
        // Comparing and storing happen in one locked step. The signal is emitted after the lock is
        // released, so a slot connected to it can call consoleUser() at once.
        const bool changed = m_consoleUser.withLock([&](QString &current) {
            return std::exchange(current, user) != user;
        });
        if (changed)
            Q_EMIT q->consoleUserChanged(user);
    }

public Q_SLOTS:
    void seatPropertiesChanged(const QString &, const QVariantMap &, const QStringList &)
    {
        bool answered = false;
        const QString user = readConsoleUser(&answered);
        // When logind gives no reply the last known user is kept; an empty one would wrongly
        // announce that nobody holds the console.
        if (answered)
            setConsoleUser(user);
        // The seat changes hands before the sessions report it; the own session follows.
        ownSessionPropertiesChanged(QString(), {}, {});
    }

    void ownSessionPropertiesChanged(const QString &, const QVariantMap &, const QStringList &)
    {
        const bool active = readOwnSessionActive();
        // Both the seat's and the session's change signals lead here. On a switch away the first
        // to see Active go from true to false emits sessionResignedActive(); the second reads
        // false again and returns.
        if (active == m_ownSessionActive)
            return;
        m_ownSessionActive = active;
        if (active)
            Q_EMIT q->sessionBecameActive();
        else
            Q_EMIT q->sessionResignedActive();
    }

    void prepareForSleep(bool starting)
    {
        // logind sends this signal twice, with true before the machine sleeps and with false after
        // it wakes.
        if (starting)
            Q_EMIT q->willSleep();
        else
            Q_EMIT q->didWake();
    }

    void prepareForShutdown(bool starting)
    {
        // The false form has no counterpart among the monitor's signals and is dropped.
        if (starting)
            Q_EMIT q->willPowerOff();
    }

    void locked() { Q_EMIT q->sessionLocked(); }
    void unlocked() { Q_EMIT q->sessionUnlocked(); }

public:
    SessionMonitor *const q;
    QString m_connectionName;
    bool m_ownConnection = false;
    bool m_connected = false;
    bool m_watching = false;
    bool m_started = false;
    QString m_ownSession;          // watch thread only
    bool m_ownSessionActive = false;
    Synchronized<QString> m_consoleUser;   // read from any thread
    QString m_ownUser;
};

SessionMonitor::SessionMonitor(QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this))
{
    d->m_ownUser = SystemFacts::userName();
    // Holds until start() gets an answer, and for good when logind is absent.
    d->m_consoleUser.withLock([&](QString &current) { current = d->m_ownUser; });
}

// The member d is destroyed before the QObject base deletes its children. Private takes itself off
// the parent's child list as it goes, so it is deleted just once.
SessionMonitor::~SessionMonitor() = default;

bool SessionMonitor::start()
{
    // A repeated call changes nothing and returns the first outcome; a failed start is not tried
    // again.
    if (d->m_started)
        return d->m_watching;
    d->m_started = true;

    const QString address = qEnvironmentVariable("MDWK_LOGIND_BUS_ADDRESS");
    if (!address.isEmpty()) {
        d->m_ownConnection = true;
        // Connection names are shared across the process, and connecting under a name in use
        // returns the existing connection. The random part keeps two monitors apart.
        d->m_connectionName = QStringLiteral("mdwk-logind-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Set whatever the outcome of connecting, so that the destructor also removes the name of
        // a connection that failed.
        d->m_connected = true;
        QDBusConnection::connectToBus(address, d->m_connectionName);
    }
    QDBusConnection bus = d->bus();
    if (!bus.isConnected()) {
        qCDebug(lcSession) << "no bus for logind:" << bus.lastError().message();
        return false;
    }

    bool answered = false;
    const QString user = d->readConsoleUser(&answered);
    if (!answered) {
        qCDebug(lcSession) << "logind does not answer; the own user holds the console";
        return false;
    }
    // Stored without a signal: this is the starting state, not a change.
    d->m_consoleUser.withLock([&](QString &current) { current = user; });
    d->m_ownSession = d->findOwnSession();
    // The baseline for ownSessionPropertiesChanged(), taken before subscribing so that the first
    // event is compared with a real state.
    d->m_ownSessionActive = d->readOwnSessionActive();

    Private *p = d.get();
    // The slots are looked up by these texts at run time, so a renamed slot or changed parameter
    // list must be changed here too; the compiler does not notice a mismatch.
    bus.connect(kService, kSeatPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), p,
                SLOT(seatPropertiesChanged(QString,QVariantMap,QStringList)));
    bus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), p,
                SLOT(prepareForSleep(bool)));
    bus.connect(kService, kManagerPath, kManagerInterface, QStringLiteral("PrepareForShutdown"), p,
                SLOT(prepareForShutdown(bool)));
    // An empty path in connect() matches every object, so without this test the lock signals of
    // other sessions would arrive as our own.
    if (!d->m_ownSession.isEmpty()) {
        bus.connect(kService, d->m_ownSession, kPropertiesInterface, QStringLiteral("PropertiesChanged"), p,
                    SLOT(ownSessionPropertiesChanged(QString,QVariantMap,QStringList)));
        bus.connect(kService, d->m_ownSession, kSessionInterface, QStringLiteral("Lock"), p, SLOT(locked()));
        bus.connect(kService, d->m_ownSession, kSessionInterface, QStringLiteral("Unlock"), p, SLOT(unlocked()));
    }
    d->m_watching = true;
    return true;
}

bool SessionMonitor::isWatching() const
{
    return d->m_watching;
}

QString SessionMonitor::consoleUser() const
{
    return d->m_consoleUser.snapshot();
}

QString SessionMonitor::ownUser() const
{
    // Written only in the constructor, so it can be read from any thread without a lock.
    return d->m_ownUser;
}

#include "sessionmonitor.moc"
