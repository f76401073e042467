#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <algorithm>
#include <functional>
#include <memory>
#include <shared_mutex>

/// An object that can be served to a peer: a table of operations, each a selector text
/// ("settlewiseLockSelected:") with a handler and whether it is one-way. Whether the object
/// "responds to" a selector is answered from this table, and only operations in the table are
/// ever run for a peer; anything else is refused with "NSInvalidArgumentException".
///
/// A handler receives exactly as many arguments as its selector has colons (the transport
/// refuses other counts) and returns the result (ignored for one-way operations). It may throw
/// NamedException: the caller of a two-way operation receives its name and reason; a one-way
/// operation's exception is logged. Other exceptions reach the caller as "NSGenericException".
///
/// Handlers run on the thread that serves the connection (see RemoteServer and
/// RemoteConnection), or on a thread blocked in a two-way call of the same call chain. They may
/// call back into the peer, and may close or stop the connection or server that serves them.
///
/// To pass the object by reference, put a RemoteObjectPtr into the arguments or the result of a
/// call: the peer receives a RemoteProxyPtr whose calls come back over the same connection. The
/// connection keeps the object alive while the peer holds its proxy, or until it closes.
///
/// Thread-safe: the table may be read and changed from any thread.
class RemoteObject final
{
public:
    enum class Call { TwoWay, OneWay };
    using Handler = std::function<QVariant(const QVariantList &arguments)>;

    /// `className` names the object in refusals and diagnostics ("AppController").
    static std::shared_ptr<RemoteObject> create(const QString &className);

    /// Adds or replaces an operation.
    RemoteObject &add(const QByteArray &selector, Handler handler, Call call = Call::TwoWay);
    void remove(const QByteArray &selector);

    bool respondsToSelector(const QByteArray &selector) const;
    /// Every selector of the table, sorted.
    QList<QByteArray> selectors() const;
    bool isOneWay(const QByteArray &selector) const;
    const QString &className() const { return m_className; }

    /// Runs an operation here, with the checks a peer's request gets. Throws NamedException.
    QVariant invoke(const QByteArray &selector, const QVariantList &arguments) const;

    /// How many arguments a selector takes: the number of its colons.
    static int argumentCount(QByteArrayView selector)
    {
        return int(std::count(selector.begin(), selector.end(), ':'));
    }
    /// The peer whose request the calling thread serves now ("address:port", "[v6 address]:port"
    /// or "local:name"), the innermost one when calls nest; empty outside a served request.
    static QString currentPeer();

    struct Operation
    {
        Handler handler;
        Call call = Call::TwoWay;
        QByteArray selector;   // the table's own copy, shared by the requests that name it
        int arguments = 0;     // argumentCount(selector)
    };
    /// The operation for a selector, or null. The result stays valid after a later remove().
    std::shared_ptr<const Operation> operation(const QByteArray &selector) const;

private:
    explicit RemoteObject(const QString &className) : m_className(className) {}

    const QString m_className;
    mutable std::shared_mutex m_mutex;                                 // guards m_operations
    QHash<QByteArray, std::shared_ptr<const Operation>> m_operations;
};

using RemoteObjectPtr = std::shared_ptr<RemoteObject>;
Q_DECLARE_METATYPE(RemoteObjectPtr)
