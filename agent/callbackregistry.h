#pragma once

#include "remoteproxy.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <mutex>

/// The consoles' back-channel objects (their VSErrorCallback, by reference) in registration
/// order, each once, and the one walk through which every report of the agent leaves it.
///
/// Thread-safe. The lock guards only the list: questions and sends to the consoles happen
/// outside it, since a round trip may take as long as the connection's reply time-out and the
/// same connection may deliver new requests meanwhile. Exceptions of the consoles never leave.
class CallbackRegistry final
{
public:
    /// What a walk met, for its caller's log.
    struct WalkOutcome
    {
        int delivered = 0;
        int dropped = 0;              // consoles found dead and removed
        int refused = 0;              // objects that lack the selector: passed over, kept
    };

    /// Pings the objects registered so far (dropping those that fail or lack "ping"), then
    /// appends `object` unless it is already there. A null object is not registered.
    /// Blocks for one round trip per registered console.
    void registerObject(const RemoteProxyPtr &object);

    /// Sends `selector` with as many of `first` and `second` as it has arguments (one per colon)
    /// to every registered object in order: asks each whether it has the operation (a round
    /// trip), then sends it one-way. No object stops the walk: one whose connection has ended,
    /// or that raises or does not answer in time, is dropped; one that lacks the operation (an
    /// older console) is passed over and kept. Blocks for one round trip per live console.
    WalkOutcome perform(const QByteArray &selector, const QVariant &first = {}, const QVariant &second = {});

    QList<RemoteProxyPtr> objects() const;

private:
    void removeDead(const QList<RemoteProxyPtr> &dead);

    mutable std::mutex m_mutex;
    QList<RemoteProxyPtr> m_objects;   // guarded by m_mutex
};
