#pragma once

#include "clientconnection.h"
#include "clientrow.h"
#include "remoteobject.h"
#include "remoteproxy.h"
#include "synchronized.h"

#include <QByteArray>
#include <QMetaType>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class RemoteConnection;
class VSErrorCallback;
class VSNetService;
class VSService;
class VSServiceGroup;

/// A resolved DNS-SD service as a client keeps it: what a connection attempt needs, copied
/// out of the resolver's object (which lives on the main thread). A plain value.
struct ResolvedService
{
    QString name;
    QString hostName;
    int port = 0;
    QList<QHostAddress> addresses;
    QByteArray txtRecord;

    /// Main thread (the resolver's): copies a resolved service.
    static ResolvedService fromNetService(const VSNetService &service);
};

/// What a client asks of the console that created it. Called on the main thread only, through
/// the console's channel, so only while the console lives. Every operation does nothing unless
/// the console overrides it.
class VSServiceDelegate
{
public:
    virtual ~VSServiceDelegate() = default;
    virtual void serviceConnected(const std::shared_ptr<VSService> &service) { Q_UNUSED(service) }
    virtual void setSoftwareUpdateCount(const QVariant &count, const QString &hostname)
    {
        Q_UNUSED(count) Q_UNUSED(hostname)
    }
    virtual void updateSoftwareUpdateCountForItem(const std::shared_ptr<VSService> &service) { Q_UNUSED(service) }
    /// A client typed in by address learned its host name from its agent's configuration.
    virtual void serviceLearnedHostName(const std::shared_ptr<VSService> &service) { Q_UNUSED(service) }
    virtual void displayCrashDialogForClient(const std::shared_ptr<VSService> &service, const QString &log)
    {
        Q_UNUSED(service) Q_UNUSED(log)
    }
};

/// One workstation as the console sees it: its names and address, the connection to its agent
/// and the agent's root proxy, the configuration the agent last reported, state flags, the last
/// local error code and the computer icon.
///
/// The connection is a small state machine of its own (ClientConnection): connecting (the ways
/// to the agent, learning its operations and the first calls run as one piece of work on the
/// console's connecting pool), serving (the agent's calls into the console, the configuration
/// and the back-channel, are served on the remote layer's serving pool while `isConnected`
/// holds), ended (by the connection's end, clearing the flag or disconnect(), at once; exactly
/// one of them finishes the attempt). A failed or ended connection arms one reconnect 8 s later
/// on the console's main-thread timers; invalidate() ends the client's connection for good (an
/// explicit connectOnThread() still connects it again).
///
/// Held by shared pointers: the console's list, groups, and every thread that works with the
/// client. Thread-safe: the client's fields are one State, read whole (state(), row()) and
/// changed in one step under its lock (update()), so no reader sees half an update; the
/// connection's state is likewise one (connection()). Callers read one snapshot and use its
/// fields. No lock is held across a remote call. Notices go to the console's main thread without waiting,
/// except where said.
class VSService final : public std::enable_shared_from_this<VSService>
{
public:
    /// A client for a resolved DNS-SD service: name, host name and port from the service, the
    /// icon from the model named in its TXT record; starts connecting at once.
    static std::shared_ptr<VSService> serviceWithNetService(const ResolvedService &service,
                                                            const std::shared_ptr<VSErrorCallback> &errorCallback);
    /// A client typed in by address: `hostname` may be empty (then the agent's configuration
    /// names it); starts connecting at once.
    static std::shared_ptr<VSService> serviceWithName(const QString &name, const QString &hostname, const QString &ip,
                                                      int port, const std::shared_ptr<VSErrorCallback> &errorCallback);
    /// A client read back from its archived form: not enabled, no service, no connection.
    static std::shared_ptr<VSService> fromArchive(const QVariantMap &archive);
    QVariantMap toArchive() const;

    ~VSService();
    VSService(const VSService &) = delete;
    VSService &operator=(const VSService &) = delete;

    /// A number that names this client in the console's run accounting; unique per process.
    quint64 id() const { return m_id; }
    /// The client's fields, as one value.
    struct State
    {
        QString name;
        QString hostName;
        QByteArray icon;                   // 16 x 16 computer icon as image data; empty for none
        QString manualIP;
        int port = 0;
        bool isManual = false;
        std::optional<ResolvedService> netService;
        QVariantMap configDict;            // the agent's last configuration
        QStringList availableHostNames;
        std::weak_ptr<VSServiceGroup> parent;   // not owning
        VSServiceDelegate *delegate = nullptr;  // not owned; main thread use only
        bool needsMaintenance = false;
        bool isProcessing = false;
        bool enabled = true;
        int errorCode = 0;
        TrustRefusal trust = TrustRefusal::None;
    };
    /// The client's fields as they are now, as one consistent picture. Any thread.
    State state() const { return m_state.snapshot(); }
    /// Changes several fields in one step: `change` runs under the client's lock (no remote
    /// call, no other client's lock, no notice from inside it). Any thread.
    template <typename F>
    void update(F &&change)
    {
        m_state.withLock([&](State &state) { std::forward<F>(change)(state); });
    }
    /// The client as it is now, as one consistent picture (its fields and its connection's
    /// flag). Any thread.
    ClientRow row() const;

    // ---- connection ----------------------------------------------------------------------
    /// Disconnects first when connected; then queues a connection attempt and returns at once.
    /// While an attempt is still under way no second one starts.
    void connectOnThread(const std::shared_ptr<VSErrorCallback> &errorCallback);
    /// Ends the connection (pending calls fail at once) and drops the reconnect and the
    /// configuration time-out. The ended attempt arms a reconnect. Any thread.
    void disconnect();
    /// Drops the timers, disconnects, and never reconnects by itself again; with `notify`
    /// posts "VSMDWKServiceInvalidated" with the client and waits until it has been handled.
    /// Any thread; never from inside the console's handler of that notice.
    void invalidate(bool notify = true);
    /// The agent said it quits ("willDisconnect:"): marks it, then invalidate().
    void invalidateAfterGoodbye();
    /// Whether the last invalidation came from the agent's goodbye; clears the mark.
    bool takeGoodbye() { return m_connection.takeGoodbye(); }
    /// After an invalidation: arms the 8 s reconnect again, and with it the reconnects of every
    /// attempt that fails after it, as for a client that lost its connection. For a manual
    /// client whose agent said goodbye: nothing else brings it back when the agent starts again.
    void resumeReconnecting(const std::shared_ptr<VSErrorCallback> &errorCallback);
    /// Liveness probe: a round trip to the agent sets `isConnected`.
    void ping();

    // ---- configuration -------------------------------------------------------------------
    /// Asks the agent for its configuration (clears the error code first); with
    /// `startTimeout` arms the 15 s time-out (error 2008). Sends the request one-way; blocks only
    /// while the connection cannot take it.
    void fetchInitialConfiguration(bool startTimeout);
    /// What the agent calls with its configuration: applied at once, where the call is served.
    void processConfiguration(const QVariant &configuration);

    // ---- fields --------------------------------------------------------------------------
    /// The console's back-channel object for this client's connection, to hand the agent by
    /// reference: what the agent reports through it is filed under this client. Null when the
    /// client has never connected.
    RemoteObjectPtr backChannelObject();
    /// Clearing it ends the connection at once (a connecting attempt once its first calls are out);
    /// a reconnect is then armed.
    void setIsConnected(bool connected);
    /// The connection as one picture: connected, serving, the agent's proxy.
    ClientConnection::View connection() const { return m_connection.view(); }

    /// Stores the code; a non-zero one posts "vsMDWKPostLocalError" with "errorcode" and, when
    /// the client has one, "hostname".
    void setErrorCode(int code);

    /// The first IPv4 address of the DNS-SD service whose text is longer than 7 characters;
    /// empty for manual clients and services without one.
    QString ipAddress() const;
    /// The name under which the workstation's key is pinned: the typed address and port of a
    /// manual client ("address:port", "[address]:port" for IPv6), else the host name of its
    /// DNS-SD service (else its host name).
    QString keyName() const;
    /// The fingerprint of the workstation's pinned key ("SHA256:..."), for the info panel;
    /// empty before the first connection. Reads the console's pins: not on a hot path.
    QString keyFingerprint() const;
    /// Case-insensitive order of the two display names (<0, 0, >0).
    int compareTitle(const QString &otherName) const;
    /// Whether `hostname` names this workstation: equal to its host name or one of its other
    /// names once both end with ".". Empty names match nothing.
    bool matchesHostName(const QString &hostname) const;

    // ---- row state -----------------------------------------------------------------------
    void startProgressSpinner();
    void stopProgressSpinner();
    /// Posts "vsMDWKServiceRefresh".
    void refreshServiceView();
    /// Posts "vsMDWKServiceConnectFailed" with the client.
    void postConnectionFailedMessage();

    // ---- icons ---------------------------------------------------------------------------
    /// The user's Caches folder + "Mendwick Network Admin", created when missing.
    static QString cacheDirectory();
    /// The icon from the cache by host name, else from the agent (then cached). Blocks for the
    /// remote call; empty for none.
    QByteArray fetchServiceIcon();
    /// Thread body: fetchServiceIcon(), then the client's icon and a row refresh.
    void setServiceIcon();

    /// The name an agent registers for `host`, or the TXT "name" when not empty; at most 63
    /// characters.
    static QString registeredName(const QString &host, const QString &txtName);

private:
    using Attempt = ClientConnection::Attempt;
    explicit VSService(const std::shared_ptr<VSErrorCallback> &errorCallback = {});

    void startAttempt(const std::shared_ptr<VSErrorCallback> &errorCallback);
    void connectBody(const std::shared_ptr<Attempt> &attempt, const std::shared_ptr<VSErrorCallback> &errorCallback);
    bool tryConnect(const std::shared_ptr<Attempt> &attempt, const QString &host, quint16 port, const QString &way,
                    int *failureCode = nullptr);
    /// Puts the refusal of a workstation whose key changed into the error queue.
    void reportChangedKey(const QByteArray &presented);
    /// Records why the workstation refused (or accepted) the keys; a new refusal of this console
    /// goes into the error queue once, not at every reconnect.
    void setTrustRefusal(TrustRefusal trust);
    /// Asks a serving attempt to end (any thread); the one caller that ends it finishes it.
    void endServing(const std::shared_ptr<Attempt> &attempt);
    void finishServing(const std::shared_ptr<Attempt> &attempt);
    void endAttempt(const std::shared_ptr<Attempt> &attempt, const std::shared_ptr<VSErrorCallback> &errorCallback);
    void setupReconnectTimer(const std::shared_ptr<VSErrorCallback> &errorCallback, quint64 epoch);
    void connectionTimedOut(quint64 generation);
    RemoteObjectPtr remoteSelf();
    /// Queues `body` on the console's connecting pool; false when it cannot run.
    static bool runConnecting(const std::shared_ptr<VSErrorCallback> &callback, std::function<void()> body);
    std::shared_ptr<VSErrorCallback> errorCallback() const { return m_connection.errorCallback(); }
    static QString keyNameOf(const State &state);

    const quint64 m_id;
    Synchronized<State> m_state;
    ClientConnection m_connection;
};

Q_DECLARE_METATYPE(std::shared_ptr<VSService>)
