/*
 * Builds a table of handlers on a RemoteObject, each stored under a selector and run with the
 * call's argument list. Handlers reach the shared state (records, kept proxies, the gate and its
 * counters) through a weak pointer and touch it under one mutex, because calls of different
 * connections may run at once. Some handlers call back through a proxy found in their arguments,
 * which makes nested and reversed calls possible. Others run the hooks given at creation, so a
 * test can stop its server from inside a request.
 */
#include "testobject.h"

#include "namedexception.h"

#include <QThread>

#include <stdexcept>

#include <pthread.h>

QString TestObject::here(const QString &className)
{
    // "Server" on a thread whose id is 1234 gives "S:1234", so equal strings mean the same side
    // and the same thread.
    return className.left(1) + QLatin1Char(':') + QString::number(quintptr(QThread::currentThreadId()));
}

std::shared_ptr<TestObject> TestObject::create(const QString &className, Hooks hooks)
{
    // The constructor is private, which std::make_shared could not call; a static member can.
    auto test = std::shared_ptr<TestObject>(new TestObject);
    test->m_hooks = std::move(hooks);
    test->m_object = RemoteObject::create(className);
    RemoteObject &o = *test->m_object;
    // Handlers hold the test object weakly: the remote object must not keep it alive.
    const std::weak_ptr<TestObject> weak = test;
    // The bounce handler is stored inside this very object, so a strong pointer in it would be a
    // cycle that keeps the object alive for good.
    const std::weak_ptr<RemoteObject> self = test->m_object;

    o.add("echo:", [](const QVariantList &a) { return a.at(0); });
    o.add("ping", [](const QVariantList &) { return QVariant(); });
    o.add("sleep:", [](const QVariantList &a) {
        QThread::msleep(a.at(0).toUInt());
        return a.at(0);
    });
    o.add("fail:reason:", [](const QVariantList &a) -> QVariant {
        throw NamedException(a.at(0).toString(), a.at(1).toString());
    });
    o.add("failPlain", [](const QVariantList &) -> QVariant { throw std::runtime_error("plain failure"); });
    o.add("record:", [weak](const QVariantList &a) {
        if (auto t = weak.lock()) {
            std::scoped_lock lock(t->m_mutex);
            t->m_records.append(a.at(0));
        }
        return QVariant();
    }, RemoteObject::Call::OneWay);
    o.add("failOneWay", [](const QVariantList &) -> QVariant {
        throw NamedException(QStringLiteral("VSTestException"), QStringLiteral("one-way failure"));
    }, RemoteObject::Call::OneWay);
    o.add("records", [weak](const QVariantList &) { return QVariant(weak.lock()->records()); });
    o.add("hold:", [weak](const QVariantList &a) {
        const auto proxy = a.at(0).value<RemoteProxyPtr>();
        auto t = weak.lock();
        std::scoped_lock lock(t->m_mutex);
        // Compares pointers, so a repeat is found when the same object arrives as the same proxy:
        // the first hold answers false, the second true, and the list keeps one entry.
        const bool already = t->m_held.contains(proxy);
        if (!already)
            t->m_held.append(proxy);
        return QVariant(already);
    });
    o.add("dropHeld", [weak](const QVariantList &) {
        // Declared outside the locked block: the proxies are released when the handler returns,
        // after the mutex is free, so whatever their release sets off cannot block on it.
        QList<RemoteProxyPtr> dropped;
        auto t = weak.lock();
        {
            std::scoped_lock lock(t->m_mutex);
            dropped.swap(t->m_held);
        }
        return QVariant(int(dropped.size()));
    });
    o.add("isSame:as:", [](const QVariantList &a) {
        return QVariant(a.at(0).value<RemoteProxyPtr>() == a.at(1).value<RemoteProxyPtr>());
    });
    o.add("callBack:with:", [](const QVariantList &a) {
        return a.at(0).value<RemoteProxyPtr>()->call("echo:", {a.at(1)});
    });
    o.add("callBackLater:with:", [weak](const QVariantList &a) {
        // The nested call comes before the lock. Holding the mutex while the peer answers would
        // stall the other handlers that need it.
        const QVariant answer = a.at(0).value<RemoteProxyPtr>()->call("echo:", {a.at(1)});
        if (auto t = weak.lock()) {
            std::scoped_lock lock(t->m_mutex);
            t->m_records.append(answer);
        }
        return QVariant();
    }, RemoteObject::Call::OneWay);
    o.add("bounce:depth:", [self, className](const QVariantList &a) {
        // Notes its own thread before going deeper, so the trail reads from the outermost call
        // inwards: depth 5 started on the server gives six entries, S C S C S C. The peer gets
        // this object as its argument, to call back in turn.
        QVariantList trail{here(className)};
        const int depth = a.at(1).toInt();
        if (depth > 0) {
            const auto peer = a.at(0).value<RemoteProxyPtr>();
            trail += peer->call("bounce:depth:", {QVariant::fromValue(self.lock()), depth - 1}).toList();
        }
        return QVariant(trail);
    });
    o.add("threadName", [](const QVariantList &) {
        // Linux limits a thread name to 16 bytes, the closing zero included.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        return QVariant(QString::fromLatin1(name));
    });
    o.add("makeObject", [](const QVariantList &) {
        auto made = RemoteObject::create(QStringLiteral("Made"));
        made->add("echo:", [](const QVariantList &a) { return a.at(0); });
        return QVariant::fromValue(made);
    });
    o.add("closeConnection", [weak](const QVariantList &) {
        if (auto t = weak.lock(); t && t->m_hooks.close)
            t->m_hooks.close();
        return QVariant();
    });
    o.add("stopServer", [weak](const QVariantList &) {
        if (auto t = weak.lock(); t && t->m_hooks.stop)
            t->m_hooks.stop();
        return QVariant();
    });
    o.add("connectionCount", [weak](const QVariantList &) {
        const auto t = weak.lock();
        // -1 stands for "no count hook", which a real count of zero could not be told from.
        return QVariant(t && t->m_hooks.count ? t->m_hooks.count() : -1);
    });
    o.add("waitForGate", [weak](const QVariantList &) {
        const auto t = weak.lock();
        std::unique_lock lock(t->m_mutex);
        ++t->m_waitsStarted;
        t->m_gateChanged.notify_all();
        // Waiting releases the mutex, so openGate and gateCounts can run meanwhile. The predicate
        // lets a call through at once when the gate is already open; one that runs out its minute
        // counts as finished too.
        t->m_gateChanged.wait_for(lock, std::chrono::minutes(1), [&] { return t->m_gateOpen; });
        ++t->m_waitsFinished;
        return QVariant();
    });
    o.add("openGate", [weak](const QVariantList &) {
        const auto t = weak.lock();
        std::scoped_lock lock(t->m_mutex);
        t->m_gateOpen = true;
        t->m_gateChanged.notify_all();
        return QVariant();
    });
    o.add("gateCounts", [weak](const QVariantList &) {
        const auto t = weak.lock();
        std::scoped_lock lock(t->m_mutex);
        return QVariant(QVariantList{t->m_waitsStarted, t->m_waitsFinished});
    });
    o.add("tell:count:", [](const QVariantList &a) {
        const auto peer = a.at(0).value<RemoteProxyPtr>();
        // A count of 100 sends 0 to 99 and then the goodbye, 101 records; a count of 0 sends just
        // the goodbye.
        for (int n = 0; n < a.at(1).toInt(); ++n)
            peer->send("record:", {n});
        peer->send("record:", {QStringLiteral("goodbye")});
        return QVariant();
    });
    return test;
}

QVariantList TestObject::records() const
{
    // The copy is made under the lock, so the caller can read it while handlers go on appending.
    std::scoped_lock lock(m_mutex);
    return m_records;
}

int TestObject::heldCount() const
{
    std::scoped_lock lock(m_mutex);
    return int(m_held.size());
}
