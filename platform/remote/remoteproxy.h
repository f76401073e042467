#pragma once

#include "published.h"
#include "result.h"

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>

class ConnectionCore;

/// Why a call in its value form (RemoteProxy::tryCall()) failed; the Failure's `code`.
enum class RemoteFailure : int {
    TimedOut = 1,       // "NSPortTimeoutException": not sent or not answered in time
    ConnectionLost,     // the connection ended before the reply, or had ended
    RaisedByPeer,       // the served operation threw: the Failure's text is "name: reason"
    InvalidArgument,    // "NSInvalidArgumentException": no such operation, or unusable arguments
};
RemoteFailure remoteFailureOf(const Failure &failure);

/// The local stand-in of an object that the peer of one connection serves: the root proxy of a
/// client connection, or an object the peer passed by reference. The same peer object always
/// comes out as the same proxy on one connection while it is held, so proxies compare for
/// identity by pointer. The proxy keeps its connection's state alive (never its socket): once
/// the connection has ended every call throws. Dropping the last reference tells the peer.
///
/// Calls may be made from any thread, also from several at once, and from inside a served
/// request (a call back into the peer). They throw NamedException:
/// - "NSPortTimeoutException" (ExceptionName::portTimeout) when the message could not be sent
///   within the request time-out or the reply did not come within the reply time-out; the
///   connection stays usable and a late reply is dropped;
/// - ExceptionName::connectionLost when the connection ends before the reply (every pending
///   call fails at once) or had already ended;
/// - the name and reason the served operation threw;
/// - "NSInvalidArgumentException" for an operation the object does not have, a wrong number of
///   arguments (one per colon of the selector), or a value that cannot be passed.
class RemoteProxy final
{
public:
    ~RemoteProxy();
    RemoteProxy(const RemoteProxy &) = delete;
    RemoteProxy &operator=(const RemoteProxy &) = delete;

    /// Two-way: blocks the calling thread until the reply, a time-out or the connection's end.
    /// While it waits, the thread serves the requests the peer makes on behalf of this call
    /// (a handler calling back), so nested calls do not deadlock.
    QVariant call(const QByteArray &selector, const QVariantList &arguments = {}) const;
    /// call() as a value: the reply, or a Failure whose code is a RemoteFailure, whose text is
    /// the exception's "name: reason" and whose `exception` keeps the name and reason apart.
    /// Never throws.
    Result<QVariant> tryCall(const QByteArray &selector, const QVariantList &arguments = {}) const;
    /// One-way: returns once the message is queued, without waiting for the peer or its work.
    /// Messages keep their order per connection. Waits only while the connection's unsent
    /// backlog is over its limit (a peer that stopped reading), at most the request time-out.
    /// The operation's exception stays with the peer, which logs it.
    void send(const QByteArray &selector, const QVariantList &arguments = {}) const;
    /// send() as a value, failing as tryCall() does. Never throws.
    Result<void> trySend(const QByteArray &selector, const QVariantList &arguments = {}) const;
    /// Whether the object has the operation: from the table learnOperations() took, else by
    /// asking the peer (a round trip). Throws like call(), also with a learned table once the
    /// connection has ended.
    bool respondsToSelector(const QByteArray &selector) const;
    /// respondsToSelector() as a value, failing as tryCall() does. Never throws.
    Result<bool> tryRespondsToSelector(const QByteArray &selector) const;
    /// Takes the object's whole table of operations from the peer in one round trip, so that
    /// respondsToSelector() answers without asking again; for objects whose table stays as it is
    /// while the connection lasts (an agent's root). False, with nothing learned, when the peer
    /// gives no table (an older peer). Throws like call().
    bool learnOperations();
    /// learnOperations() as a value, failing as tryCall() does. Never throws.
    Result<bool> tryLearnOperations();

    /// Whether the connection is still open (it may end right after this answers).
    bool isValid() const;

private:
    friend class ConnectionCore;
    RemoteProxy(std::shared_ptr<ConnectionCore> core, quint64 id);

    const std::shared_ptr<ConnectionCore> m_core;
    const quint64 m_id;
    Published<std::optional<QSet<QByteArray>>> m_operations;   // learned once, read by any thread
};

using RemoteProxyPtr = std::shared_ptr<RemoteProxy>;
Q_DECLARE_METATYPE(RemoteProxyPtr)
