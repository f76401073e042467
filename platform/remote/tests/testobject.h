#pragma once

#include "remoteobject.h"
#include "remoteproxy.h"

#include <QString>
#include <QVariantList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

/// The object the remote tests serve, the same in the test program and in the remote-peer
/// child, so that every behaviour is checked in one process and across two.
///   echo:            returns its argument
///   ping             does nothing
///   sleep:           sleeps that many milliseconds, returns them
///   fail:reason:     throws NamedException(name, reason)
///   failPlain        throws std::runtime_error("plain failure")
///   record:          one-way: appends its argument to the records
///   failOneWay       one-way: throws NamedException("VSTestException", "one-way failure")
///   records          the records so far
///   hold:            keeps a proxy; true when the same proxy was already kept
///   dropHeld         lets every kept proxy go; returns how many
///   isSame:as:       whether two proxies are the same object
///   callBack:with:   calls echo: on the proxy with the value and returns what came back
///   callBackLater:with:  one-way: the same, keeping the answer in the records
///   bounce:depth:    [where it ran] + the peer's bounce:depth: one level less, until 0
///   threadName       the name of the thread serving the call
///   makeObject       a new object (with echo:) by reference
///   closeConnection  runs the close hook
///   stopServer       runs the stop hook
///   connectionCount  the count hook's answer (the server's open connections)
///   waitForGate      waits until the gate opens (at most a minute), counting the waits
///   openGate         opens the gate for every wait, now and later
///   gateCounts       [waits started, waits finished]
///   tell:count:      calls record: one way on the proxy with 0..count-1, then "goodbye"
class TestObject
{
public:
    struct Hooks
    {
        std::function<void()> stop;
        std::function<void()> close;
        std::function<int()> count;
    };

    static std::shared_ptr<TestObject> create(const QString &className, Hooks hooks = {});

    RemoteObjectPtr object() const { return m_object; }
    QVariantList records() const;
    int heldCount() const;

    /// Where a call ran: the class name's first letter and the serving thread.
    static QString here(const QString &className);

private:
    TestObject() = default;

    RemoteObjectPtr m_object;
    Hooks m_hooks;
    mutable std::mutex m_mutex;
    QVariantList m_records;
    QList<RemoteProxyPtr> m_held;
    std::condition_variable m_gateChanged;
    bool m_gateOpen = false;
    int m_waitsStarted = 0;
    int m_waitsFinished = 0;
};
