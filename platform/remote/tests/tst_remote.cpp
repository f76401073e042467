// Remote calls between a client and a server, with the server in this process and in a child
// process (remote-peer): the same behaviour both ways, over real sockets.
#include "handshakeflood.h"
#include "namedexception.h"
#include "peerprocess.h"
#include "remoteconnection.h"
#include "remotemessage.h"
#include "remoteserver.h"
#include "servingpool_p.h"
#include "rawpeer.h"
#include "temproot.h"
#include "testusers.h"
#include "testkeys.h"
#include "testobject.h"
#include "vsexception.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPoint>
#include <QSet>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <pthread.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

enum class Where { InProcess, ChildProcess };

struct ServerSetup
{
    std::chrono::milliseconds connectTimeout = 10s;
    qint64 maxFrameBytes = qint64(256) * 1024 * 1024;
};

// A server of a TestObject on 127.0.0.1, here or in a remote-peer child.
class TestServer
{
public:
    explicit TestServer(Where where, ServerSetup setup = {})
    {
        if (where == Where::InProcess) {
            m_object = TestObject::create(QStringLiteral("Server"),
                                          TestObject::Hooks{[this] { m_server->stop(); }, {},
                                                            [this] { return m_server->connectionCount(); }});
            RemoteServer::Options options = TestKeys::serverOptions();
            options.settings.connectTimeout = setup.connectTimeout;
            options.settings.maxFrameBytes = setup.maxFrameBytes;
            auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, m_object->object(), options);
            EXPECT_TRUE(server.ok()) << server.errorText().toStdString();
            m_server = std::move(server).value();
            m_port = m_server->port();
            return;
        }
        m_peer = std::make_unique<PeerProcess>(QStringList{QStringLiteral("serve-tcp"), QStringLiteral("127.0.0.1"),
                                                           QString::number(setup.connectTimeout.count()),
                                                           QString::number(setup.maxFrameBytes)});
        EXPECT_TRUE(m_peer->answer().startsWith("port ")) << m_peer->answer().toStdString();
        m_port = quint16(m_peer->answer().mid(5).toUInt());
    }

    quint16 port() const { return m_port; }
    RemoteServer *server() const { return m_server.get(); }
    PeerProcess *peer() const { return m_peer.get(); }
    /// In process only: the object served as the root.
    RemoteObjectPtr root() const { return m_object ? m_object->object() : nullptr; }

private:
    std::shared_ptr<TestObject> m_object;
    std::unique_ptr<RemoteServer> m_server;
    std::unique_ptr<PeerProcess> m_peer;
    quint16 m_port = 0;
};

std::unique_ptr<RemoteConnection> connectTo(quint16 port, RemoteConnection::Options options = {})
{
    auto connection = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port,
                                                  TestKeys::connectionOptions(std::move(options)));
    EXPECT_TRUE(connection.ok()) << connection.errorText().toStdString();
    return connection.ok() ? std::move(connection).value() : nullptr;
}

template <typename F>
NamedException thrownBy(F &&work)
{
    try {
        work();
    } catch (const NamedException &e) {
        return e;
    }
    ADD_FAILURE() << "no exception";
    return NamedException(QString(), QString());
}

QVariant byRef(const RemoteObjectPtr &object)
{
    return QVariant::fromValue(object);
}

struct ValueCase
{
    const char *name;
    QVariant value;
};

std::vector<ValueCase> valueCases()
{
    return {
        {"null", QVariant()},
        {"true", true},
        {"false", false},
        {"zero", qint64(0)},
        {"negative", qint64(-42)},
        {"int64Max", std::numeric_limits<qint64>::max()},
        {"int64Min", std::numeric_limits<qint64>::min()},
        {"uint64Max", std::numeric_limits<quint64>::max()},
        {"double", 3.25},
        {"tinyDouble", 1e-300},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"emptyString", QString(QLatin1String(""))},
        {"unicode", QStringLiteral("Grüße, 日本, 🎬")},
        {"emptyData", QByteArray("")},
        {"binaryData", QByteArray("\0\x01\xff\x80", 4)},
        {"date", QDateTime::fromMSecsSinceEpoch(1234567890123, Qt::UTC)},
        {"dateBefore1970", QDateTime::fromMSecsSinceEpoch(-86400001, Qt::UTC)},
        {"emptyArray", QVariantList()},
        {"emptyDictionary", QVariantMap()},
        {"nested", QVariantMap{{QStringLiteral("list"), QVariantList{1, QStringLiteral("two"),
                                                                      QVariantMap{{QStringLiteral("three"), 3.5}}}},
                               {QStringLiteral("data"), QByteArray("x")},
                               {QStringLiteral("none"), QVariant()}}},
    };
}

class RemoteCalls : public ::testing::TestWithParam<Where>
{};

TEST_P(RemoteCalls, EveryValueTypeRoundTrips)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    for (const ValueCase &c : valueCases()) {
        const QVariant back = root->call("echo:", {c.value});
        EXPECT_EQ(back, c.value) << c.name;
        if (c.value.typeId() == QMetaType::QDateTime) {
            EXPECT_EQ(back.toDateTime().toMSecsSinceEpoch(), c.value.toDateTime().toMSecsSinceEpoch()) << c.name;
        }
    }
    // NaN equals nothing, not even itself.
    EXPECT_TRUE(std::isnan(root->call("echo:", {std::nan("")}).toDouble()));
    // A large value travels in a frame of its own, in pieces the socket takes at a time.
    QByteArray large(16 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 31 + (i >> 12));
    EXPECT_EQ(root->call("echo:", {large}).toByteArray(), large);
}

TEST_P(RemoteCalls, ObjectsPassedByReferenceKeepTheirIdentity)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    auto first = TestObject::create(QStringLiteral("Client"));
    auto second = TestObject::create(QStringLiteral("Client"));
    std::weak_ptr<RemoteObject> firstWatch = first->object();

    EXPECT_TRUE(root->call("isSame:as:", {byRef(first->object()), byRef(first->object())}).toBool());
    EXPECT_FALSE(root->call("isSame:as:", {byRef(first->object()), byRef(second->object())}).toBool());
    // Registering the same object twice is detectable on the other side.
    EXPECT_FALSE(root->call("hold:", {byRef(first->object())}).toBool());
    EXPECT_TRUE(root->call("hold:", {byRef(first->object())}).toBool());
    EXPECT_FALSE(root->call("hold:", {byRef(second->object())}).toBool());
    // Calls on the peer's proxy come back over the same connection.
    EXPECT_EQ(root->call("callBack:with:", {byRef(first->object()), QStringLiteral("back")}),
              QVariant(QStringLiteral("back")));
    // An object that comes back is the object itself, not a proxy of a proxy.
    EXPECT_EQ(root->call("echo:", {byRef(first->object())}).value<RemoteObjectPtr>(), first->object());
    // The server's objects come as proxies, one per object; the root is the root proxy.
    const auto made = root->call("makeObject").value<RemoteProxyPtr>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->call("echo:", {7}), QVariant(7));
    EXPECT_EQ(root->call("echo:", {QVariant::fromValue(made)}).value<RemoteProxyPtr>(), made);

    // Once the peer lets go of its proxies, the connection lets go of the object.
    EXPECT_EQ(root->call("dropHeld").toInt(), 2);
    first.reset();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return firstWatch.expired(); }));
    // A proxy of another connection cannot be passed.
    auto other = connectTo(server.port());
    ASSERT_TRUE(other);
    EXPECT_EQ(thrownBy([&] { root->call("echo:", {QVariant::fromValue(other->rootProxy())}); }).name(),
              ExceptionName::invalidArgument);
}

// Two-way calls go out at once, one-way messages through the loop in batches: each thread's
// messages still arrive in the order it sent them, whichever way each took.
TEST_P(RemoteCalls, OneWayCallsKeepTheirOrderUnderEightThreads)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    constexpr int kThreads = 8;
    constexpr int kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n) {
                const QVariant record(QVariantList{t, n});
                // Threads 0-3 make every third message a two-way call, the others none.
                if (t < kThreads / 2 && n % 3 == 2)
                    root->call("record:", {record});
                else
                    root->send("record:", {record});
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    // Sent after every one-way message above, so served after them.
    const QVariantList records = root->call("records").toList();
    ASSERT_EQ(records.size(), kThreads * kEach);
    std::vector<int> next(kThreads, 0);
    for (const QVariant &record : records) {
        const int t = record.toList().at(0).toInt();
        const int n = record.toList().at(1).toInt();
        ASSERT_EQ(n, next[size_t(t)]) << "thread " << t << " out of order";
        ++next[size_t(t)];
    }
}

QString currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return QString::fromLatin1(name);
}

// A client serves what the server sent before its end, in order, and hears of the end after it,
// wherever it serves.
TEST_P(RemoteCalls, OneWayMessagesSentBeforeTheEndStillArriveAndAreServed)
{
    const struct
    {
        RemoteConnection::Serving serving;
        const char *thread;
    } cases[] = {{RemoteConnection::Serving::OwnThread, "remote-client"}, {RemoteConnection::Serving::Shared, "remote-serve"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thread);
        TestServer server(GetParam());
        auto client = TestObject::create(QStringLiteral("Client"));
        std::mutex mutex;
        std::optional<QVariantList> recordsAtEnd;
        QString endedOn;
        RemoteConnection::Options options;
        options.serving = c.serving;
        options.onEnded = [&] {
            std::scoped_lock lock(mutex);
            EXPECT_FALSE(recordsAtEnd) << "reported twice";
            recordsAtEnd = client->records();
            endedOn = currentThreadName();
        };
        auto connection = connectTo(server.port(), options);
        ASSERT_TRUE(connection);
        connection->rootProxy()->call("tell:count:", {byRef(client->object()), 100});
        connection->rootProxy()->send("stopServer");
        ASSERT_TRUE(TempRoot::waitUntil([&] {
            std::scoped_lock lock(mutex);
            return recordsAtEnd.has_value();
        }));
        std::scoped_lock lock(mutex);
        ASSERT_EQ(recordsAtEnd->size(), 101);
        for (int n = 0; n < 100; ++n)
            ASSERT_EQ(recordsAtEnd->at(n), QVariant(n));
        EXPECT_EQ(recordsAtEnd->last(), QVariant(QStringLiteral("goodbye")));
        EXPECT_EQ(endedOn, QLatin1String(c.thread));
    }
}

// A slow operation holds only its own connection: the others are served beside it, and its own
// next request waits for it.
TEST_P(RemoteCalls, ASlowOperationHoldsOnlyItsOwnConnection)
{
    TestServer server(GetParam());
    auto slow = connectTo(server.port());
    auto other = connectTo(server.port());
    ASSERT_TRUE(slow && other);
    const auto gateCounts = [&] { return other->rootProxy()->call("gateCounts"); };
    slow->rootProxy()->send("waitForGate");
    slow->rootProxy()->send("record:", {QStringLiteral("after the gate")});
    QVariant seen;
    ASSERT_TRUE(TempRoot::waitUntil([&] { return (seen = gateCounts()) == QVariant(QVariantList{1, 0}); }))
        << "started and passed the gate: " << seen.toList().value(0).toInt() << ", " << seen.toList().value(1).toInt();
    EXPECT_NO_THROW(other->rootProxy()->call("ping"));
    EXPECT_EQ(other->rootProxy()->call("records"), QVariant(QVariantList{}));
    EXPECT_EQ(gateCounts(), QVariant(QVariantList{1, 0})) << "still waiting";
    other->rootProxy()->call("openGate");
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        return other->rootProxy()->call("records") == QVariant(QVariantList{QStringLiteral("after the gate")});
    }));
    EXPECT_EQ(gateCounts(), QVariant(QVariantList{1, 1}));
}

// Many peers that each queue a slow call and hang up leave no work behind: what had not started
// when its connection ended never runs, and the server still answers meanwhile.
TEST_P(RemoteCalls, RequestsOfConnectionsThatEndedAreDroppedUnrun)
{
    TestServer server(GetParam());
    auto observer = connectTo(server.port());
    ASSERT_TRUE(observer);
    const auto root = observer->rootProxy();
    constexpr int kConnections = 100;
    for (int i = 0; i < kConnections; ++i) {
        auto leaving = connectTo(server.port());
        ASSERT_TRUE(leaving);
        leaving->rootProxy()->send("waitForGate");
        leaving->rootProxy()->send("waitForGate");
        leaving->close();
    }
    // Every serving thread may be held by a wait: the pool grows past its size to answer.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return root->call("connectionCount") == QVariant(1); }));
    const int started = root->call("gateCounts").toList().at(0).toInt();
    root->call("openGate");
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        const QVariantList counts = root->call("gateCounts").toList();
        return counts.at(1) == counts.at(0);
    }));
    // Only calls under way when their connection ended ran (at most one a pool thread): none
    // of those still waiting then started later, and no connection's second call ever did.
    EXPECT_GE(started, 1);
    EXPECT_EQ(root->call("gateCounts"), QVariant(QVariantList{started, started}));
    EXPECT_LE(started, ServingPool::kMaxThreads);
}

TEST_P(RemoteCalls, ExceptionsOfTheServedOperationReachTheCaller)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    struct Case
    {
        const char *selector;
        QVariantList arguments;
        QString name;
        QString reason;
    } cases[] = {
        {"fail:reason:", {QStringLiteral("VSCustomException"), QStringLiteral("it went wrong")},
         QStringLiteral("VSCustomException"), QStringLiteral("it went wrong")},
        {"fail:reason:", {ExceptionName::portTimeout, QStringLiteral("a time-out over there")},
         ExceptionName::portTimeout, QStringLiteral("a time-out over there")},
        {"failPlain", {}, ExceptionName::generic, QStringLiteral("plain failure")},
    };
    for (const Case &c : cases) {
        const NamedException e = thrownBy([&] { root->call(c.selector, c.arguments); });
        EXPECT_EQ(e.name(), c.name) << c.selector;
        EXPECT_EQ(e.reason(), c.reason) << c.selector;
    }
    // The connection goes on after a remote exception.
    EXPECT_EQ(root->call("echo:", {1}), QVariant(1));
}

TEST_P(RemoteCalls, OnlyOperationsOfTheTableAreServed)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    EXPECT_TRUE(root->respondsToSelector("echo:"));
    EXPECT_TRUE(root->respondsToSelector("record:"));
    EXPECT_FALSE(root->respondsToSelector("noSuchOperation"));
    EXPECT_FALSE(root->respondsToSelector("echo"));

    struct Case
    {
        const char *selector;
        QVariantList arguments;
    } cases[] = {
        {"noSuchOperation", {}},
        {"echo", {}},
        {"record:", {QStringLiteral("two"), QStringLiteral("arguments")}},
        {"record:", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(thrownBy([&] { root->call(c.selector, c.arguments); }).name(), ExceptionName::invalidArgument)
            << c.selector;
        if (RemoteObject::argumentCount(c.selector) == c.arguments.size()) {
            EXPECT_NO_THROW(root->send(c.selector, c.arguments)) << c.selector;
        } else {   // a wrong count is refused before it leaves
            EXPECT_EQ(thrownBy([&] { root->send(c.selector, c.arguments); }).name(), ExceptionName::invalidArgument);
        }
    }
    // Refused requests ran nothing, even when they reached the server (one-way, right count).
    EXPECT_EQ(root->call("records"), QVariant(QVariantList()));
}

TEST_P(RemoteCalls, NestedCallsGoBackAndForthWithoutDeadlock)
{
    TestServer server(GetParam());
    for (const auto serving : {RemoteConnection::Serving::OwnThread, RemoteConnection::Serving::Pumped}) {
        RemoteConnection::Options options;
        options.serving = serving;
        options.settings.replyTimeout = 20s;   // a deadlock fails the test instead of hanging it
        auto connection = connectTo(server.port(), options);
        ASSERT_TRUE(connection);
        auto client = TestObject::create(QStringLiteral("Client"));
        // Five levels: server, client, server, client, server, client. Nobody pumps the
        // Pumped connection: the waiting thread serves the calls of its own chain.
        const QVariantList trail =
            connection->rootProxy()->call("bounce:depth:", {byRef(client->object()), 5}).toList();
        ASSERT_EQ(trail.size(), 6);
        const QString me = TestObject::here(QStringLiteral("Client"));
        for (int level = 0; level < trail.size(); ++level) {
            if (level % 2 == 0) {
                EXPECT_TRUE(trail.at(level).toString().startsWith(QLatin1String("S:"))) << level;
            } else {
                EXPECT_EQ(trail.at(level).toString(), me) << "level " << level << " ran on another thread";
            }
        }
    }
}

// A waiting caller reads in blocking slices of a second and polls for the rest: a reply time-out
// shorter than a slice and one past it are both kept (the reply would come, too late, after it).
// A slow operation that comes in a run of quick calls (the serving thread read it for itself,
// right after answering the others) still leaves the connection answering.
TEST_P(RemoteCalls, ATimedOutCallLeavesTheConnectionUsable)
{
    struct Case
    {
        std::chrono::milliseconds replyTimeout;
        int sleep;    // ms the operation takes
        int quickCallsBefore;
    };
    for (const Case &c : {Case{200ms, 800, 0}, Case{1300ms, 2200, 0}, Case{200ms, 800, 20}}) {
        SCOPED_TRACE(testing::Message() << c.replyTimeout.count() << " ms, " << c.quickCallsBefore << " calls before");
        TestServer server(GetParam());
        RemoteConnection::Options options;
        options.settings.replyTimeout = c.replyTimeout;
        auto connection = connectTo(server.port(), options);
        ASSERT_TRUE(connection);
        const auto root = connection->rootProxy();
        for (int i = 0; i < c.quickCallsBefore; ++i)
            ASSERT_EQ(root->call("echo:", {i}), QVariant(i));
        const NamedException e = thrownBy([&] { root->call("sleep:", {c.sleep}); });
        EXPECT_EQ(e.name(), QStringLiteral("NSPortTimeoutException"));
        EXPECT_TRUE(VSException::didTimeout(e));
        // The serving thread is still asleep; "does it respond" is answered without it.
        EXPECT_TRUE(root->respondsToSelector("echo:"));
        EXPECT_TRUE(connection->isValid());
        // The late reply is dropped: the next answer is the next call's own.
        QThread::msleep(c.sleep - c.replyTimeout.count() + 300);
        EXPECT_EQ(root->call("echo:", {QStringLiteral("mine")}), QVariant(QStringLiteral("mine")));
    }
}

// The value form of a call: every way a call can fail comes back as its own kind, never thrown.
TEST_P(RemoteCalls, TryCallGivesEachFailureItsKind)
{
    TestServer server(GetParam());
    RemoteConnection::Options options;
    options.settings.replyTimeout = 1500ms;   // room for a loaded machine, short enough to wait out
    auto connection = connectTo(server.port(), options);
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();

    const Result<QVariant> answered = root->tryCall("echo:", {QStringLiteral("hi")});
    ASSERT_TRUE(answered.ok());
    EXPECT_EQ(answered.value(), QVariant(QStringLiteral("hi")));

    struct Case
    {
        QByteArray selector;
        QVariantList arguments;
        RemoteFailure kind;
        QString text;   // the start of the failure's text
    };
    // The time-out comes last: its request still occupies the connection's serving thread after
    // the caller gave up, and a call queued behind it would time out as well.
    const QList<Case> cases{
        {"fail:reason:", {QStringLiteral("VSDiskFull"), QStringLiteral("no room")}, RemoteFailure::RaisedByPeer,
         QStringLiteral("VSDiskFull: no room")},
        {"noSuchOperation", {}, RemoteFailure::InvalidArgument, QStringLiteral("NSInvalidArgumentException: ")},
        {"echo:", {}, RemoteFailure::InvalidArgument, QStringLiteral("NSInvalidArgumentException: ")},
        {"sleep:", {2000}, RemoteFailure::TimedOut, QStringLiteral("NSPortTimeoutException: ")},
    };
    for (const Case &c : cases) {
        const Result<QVariant> failed = root->tryCall(c.selector, c.arguments);
        ASSERT_FALSE(failed.ok()) << c.selector.constData();
        EXPECT_EQ(remoteFailureOf(failed.failure()), c.kind) << c.selector.constData();
        EXPECT_TRUE(failed.failure().what.startsWith(c.text)) << failed.failure().what.toStdString();
        // The exception's name and reason are also kept apart, for the uniform exception line.
        const auto &caught = failed.failure().exception;
        ASSERT_TRUE(caught) << c.selector.constData();
        EXPECT_EQ(caught->name + QStringLiteral(": ") + caught->reason, failed.failure().what);
        EXPECT_EQ(caught->name, c.text.section(u':', 0, 0));
    }

    connection->close();
    const Result<QVariant> lost = root->tryCall("echo:", {QStringLiteral("hi")});
    ASSERT_FALSE(lost.ok());
    EXPECT_EQ(remoteFailureOf(lost.failure()), RemoteFailure::ConnectionLost);
    const Result<bool> learned = root->tryLearnOperations();
    ASSERT_FALSE(learned.ok());
    EXPECT_EQ(remoteFailureOf(learned.failure()), RemoteFailure::ConnectionLost);
    EXPECT_EQ(learned.failure().exception->name, ExceptionName::connectionLost);
}

TEST_P(RemoteCalls, TheServersEndFailsEveryPendingCallAtOnceAndIsReportedOnce)
{
    TestServer server(GetParam());
    std::atomic<int> ended{0};
    RemoteConnection::Options options;
    options.onEnded = [&] { ++ended; };
    auto connection = connectTo(server.port(), options);
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    // Sent first on the same connection, so served first: the calls below wait behind it.
    root->send("sleep:", {3000});
    std::vector<std::future<QString>> pending;
    for (int i = 0; i < 3; ++i) {
        pending.push_back(std::async(std::launch::async, [&] {
            return thrownBy([&] { root->call("echo:", {1}); }).name();
        }));
    }
    QThread::msleep(200);
    std::thread ender;
    if (GetParam() == Where::ChildProcess) {
        server.peer()->kill();   // the server's process dies without a word
    } else {
        // Stopping joins the serving thread, which sleeps on: let the calls fail meanwhile.
        ender = std::thread([&] { server.server()->stop(); });
    }
    for (auto &call : pending) {
        ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(call.get(), ExceptionName::connectionLost);
    }
    if (ender.joinable())
        ender.join();
    EXPECT_EQ(thrownBy([&] { root->call("echo:", {1}); }).name(), ExceptionName::connectionLost);
    EXPECT_EQ(thrownBy([&] { root->send("record:", {1}); }).name(), ExceptionName::connectionLost);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return ended.load() > 0; }));
    QThread::msleep(100);
    EXPECT_EQ(ended.load(), 1);
    EXPECT_FALSE(connection->isValid());

}

// A frame around a message's CBOR, without large data.
QByteArray frameOf(const QByteArray &cbor)
{
    QByteArray frame(8, '\0');
    qToBigEndian(quint32(cbor.size() + 4), frame.data());
    return frame + cbor;
}

QByteArray greeting(quint32 lowest = RemoteMessage::kVersion, quint32 highest = RemoteMessage::kVersion)
{
    RemoteMessage hello = RemoteMessage::hello(1 << 20);
    hello.lowestVersion = lowest;
    hello.highestVersion = highest;
    return hello.encode().value();
}

QByteArray echoRequest()
{
    return RemoteMessage::request(1, 1, 0, "echo:", {QStringLiteral("hello")}).encode().value();
}

TEST_P(RemoteCalls, MalformedInputClosesOnlyThatConnection)
{
    TestServer server(GetParam(), ServerSetup{500ms});
    auto healthy = connectTo(server.port());
    ASSERT_TRUE(healthy);
    QByteArray deep = QByteArray::fromHex("860101010065") + "echo:" + QByteArray::fromHex("81");
    deep += QByteArray(400, char(0x81)) + QByteArray(1, char(0x01));
    const QByteArray request = echoRequest();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool endWriting;
    } cases[] = {
        {"notOurProtocol", "GET / HTTP/1.0\r\n\r\n", false},
        {"garbageAfterGreeting", greeting() + frameOf(QByteArray::fromHex("ffffff")), false},
        {"oversizedFrame", greeting() + QByteArray::fromHex("7fffffff") + QByteArray(100, 'x'), false},
        {"versionWeDoNotSpeak", greeting(99, 99) + request, false},
        {"requestBeforeGreeting", request, false},
        {"secondGreeting", greeting() + greeting(), false},
        {"unknownKind", greeting() + frameOf(QByteArray::fromHex("8109")), false},
        {"extraBytesInFrame", greeting() + frameOf(request.mid(8) + "!"), false},
        {"dataLongerThanFrame", greeting() + QByteArray::fromHex("0000000a000000ff") + "abcdefghij", false},
        {"nestedTooDeep", greeting() + frameOf(deep), false},
        {"emptyFrame", greeting() + frameOf(QByteArray()), false},
        {"truncatedFrame", greeting() + request.left(request.size() / 2), true},
        {"silentAfterConnecting", QByteArray(), false},
    };
    for (const Case &c : cases) {
        RawPeer raw(server.port());
        raw.write(c.bytes);
        if (c.endWriting)
            raw.endWriting();
        EXPECT_TRUE(raw.closedByServer(5s)) << c.name;
        EXPECT_EQ(healthy->rootProxy()->call("echo:", {QString::fromLatin1(c.name)}),
                  QVariant(QString::fromLatin1(c.name)));
    }
    // A well-formed raw peer is served: the checks above are not refusing everything.
    RawPeer good(server.port());
    good.write(greeting() + request);
    EXPECT_FALSE(good.closedByServer(300ms));
}

TEST_P(RemoteCalls, OnlyPeersWithAnAcceptedKeyAreServed)
{
    TestServer server(GetParam(), ServerSetup{500ms});
    auto healthy = connectTo(server.port());
    ASSERT_TRUE(healthy);
    // Each peer asks for a one-way "record:" after its greeting: served, it would show.
    const auto recordRequest = [](const char *name) -> QByteArray {
        return greeting() + RemoteMessage::request(0, 0, 0, "record:", {QString::fromLatin1(name)}).encode().value();
    };
    struct Case
    {
        const char *name;
        RawPeer::Speaks speaks;
        RemoteIdentityPtr identity;
    } cases[] = {
        {"unlistedKey", RawPeer::Speaks::Tls, TestKeys::stranger()},
        {"theServersOwnKey", RawPeer::Speaks::Tls, TestKeys::workstation()},
        {"clearText", RawPeer::Speaks::Clear, nullptr},
        {"stallsInTheHandshake", RawPeer::Speaks::HalfHandshake, TestKeys::console()},
    };
    for (const Case &c : cases) {
        RawPeer peer(server.port(), c.speaks, c.identity);
        peer.write(recordRequest(c.name));
        EXPECT_TRUE(peer.closedByServer(5s)) << c.name;
    }
    EXPECT_EQ(healthy->rootProxy()->call("records"), QVariant(QVariantList())) << "a refused peer was served";

    // Through the client API: the server's refusal and the client's own are told apart.
    RemoteConnection::Options stranger = TestKeys::connectionOptions();
    stranger.identity = TestKeys::stranger();
    const auto refused = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server.port(), stranger);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().code, EACCES) << refused.errorText().toStdString();
    RemoteConnection::Options suspicious = TestKeys::connectionOptions();
    suspicious.checkPeer = [](const QByteArray &key) -> Result<void> {
        return Failure{QStringLiteral("not the key of %1").arg(RemoteIdentity::fingerprintOf(key)), EKEYREJECTED};
    };
    const auto distrusted = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server.port(), suspicious);
    ASSERT_FALSE(distrusted.ok());
    EXPECT_EQ(distrusted.failure().code, EKEYREJECTED);
    EXPECT_TRUE(distrusted.errorText().contains(TestKeys::workstation()->fingerprint())) << distrusted.errorText().toStdString();
    EXPECT_EQ(healthy->rootProxy()->call("echo:", {1}), QVariant(1));
}

TEST_P(RemoteCalls, StoppingTheServerFromInsideARequest)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    auto bystander = connectTo(server.port());
    ASSERT_TRUE(bystander);
    // The reply cannot leave: stopping closed the connection it would have used.
    EXPECT_EQ(thrownBy([&] { connection->rootProxy()->call("stopServer"); }).name(), ExceptionName::connectionLost);
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !bystander->isValid(); }));
    EXPECT_FALSE(RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server.port(), TestKeys::connectionOptions()).ok());
    if (GetParam() == Where::ChildProcess) {
        EXPECT_EQ(server.peer()->waitForEnd(), 0) << "the child ends by itself, cleanly";
    } else {
        EXPECT_EQ(server.server()->connectionCount(), 0);
    }
}

TEST_P(RemoteCalls, ACallbackOutsideACallIsServedWhereTheOwnerServes)
{
    TestServer server(GetParam());
    RemoteConnection::Options options;
    options.serving = RemoteConnection::Serving::Pumped;
    auto connection = connectTo(server.port(), options);
    ASSERT_TRUE(connection);
    auto client = RemoteObject::create(QStringLiteral("Client"));
    std::atomic<Qt::HANDLE> servedOn{nullptr};
    client->add("echo:", [&](const QVariantList &a) {
        servedOn = QThread::currentThreadId();
        return a.at(0);
    });
    // One-way: the server calls back later, from its own serving thread, in a chain of its own.
    connection->rootProxy()->send("callBackLater:with:", {QVariant::fromValue(client), QStringLiteral("later")});
    EXPECT_TRUE(connection->serveFor(100ms));
    for (int i = 0; i < 100 && !servedOn.load(); ++i)
        connection->serveFor(50ms);
    EXPECT_EQ(servedOn.load(), QThread::currentThreadId());
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        return connection->rootProxy()->call("records") == QVariant(QVariantList{QStringLiteral("later")});
    }));
}

// While a caller reads its own reply the loop does not watch the socket: once the call is
// over, what comes next must reach the loop again, with no further call to read it.
TEST_P(RemoteCalls, ARequestAfterACallersReplyIsHeardWithoutAnotherCall)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    auto client = RemoteObject::create(QStringLiteral("Client"));
    std::atomic<int> served{0};
    client->add("echo:", [&](const QVariantList &a) {
        ++served;
        return a.at(0);
    });
    const auto proxy = connection->rootProxy();
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(proxy->call("echo:", {round}), QVariant(round));
        proxy->send("callBackLater:with:", {QVariant::fromValue(client), round});
        ASSERT_TRUE(TempRoot::waitUntil([&] { return served.load() == round; })) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, RemoteCalls, ::testing::Values(Where::InProcess, Where::ChildProcess),
                         [](const auto &info) {
                             return std::string(info.param == Where::InProcess ? "InOneProcess" : "AcrossProcesses");
                         });

TEST(RemoteOneWay, NeverWaitsForThePeersWork)
{
    auto object = RemoteObject::create(QStringLiteral("Server"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> sawRelease{0};
    object->add("block", [&](const QVariantList &) {
        if (released.wait_for(10s) == std::future_status::ready)
            ++sawRelease;
        return QVariant();
    }, RemoteObject::Call::OneWay);
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, object, TestKeys::serverOptions());
    ASSERT_TRUE(server.ok());
    auto connection = connectTo(server.value()->port());
    ASSERT_TRUE(connection);
    // Both return while the operation is still blocked: had either waited, the operation would
    // have run out its ten seconds without seeing the release.
    connection->rootProxy()->send("block");
    EXPECT_EQ(connection->rootProxy()->call("block"), QVariant());
    release.set_value();
    EXPECT_TRUE(TempRoot::waitUntil([&] { return sawRelease.load() == 2; }));
}

TEST(RemoteOneWay, AFloodIsHeldBackNotHoarded)
{
    auto object = RemoteObject::create(QStringLiteral("Server"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> received{0};
    object->add("block", [&](const QVariantList &) {
        released.wait_for(30s);
        return QVariant();
    }, RemoteObject::Call::OneWay);
    object->add("take:", [&](const QVariantList &) {
        ++received;
        return QVariant();
    }, RemoteObject::Call::OneWay);
    object->add("received", [&](const QVariantList &) { return QVariant(received.load()); });
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, object, TestKeys::serverOptions());
    ASSERT_TRUE(server.ok());
    RemoteConnection::Options options;
    options.settings.requestTimeout = 500ms;
    auto connection = connectTo(server.value()->port(), options);
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();

    // The server's only thread is busy: it stops reading past its limit, the sockets fill,
    // and the sender's backlog fills up to its own limit. Then sending waits, and times out.
    root->send("block");
    const QByteArray chunk(1024 * 1024, 'f');
    int sent = 0;
    QString stoppedBy;
    for (; sent < 400 && stoppedBy.isEmpty(); ++sent) {
        try {
            root->send("take:", {chunk});
        } catch (const NamedException &e) {
            stoppedBy = e.name();
        }
    }
    EXPECT_EQ(stoppedBy, ExceptionName::portTimeout) << "all " << sent << " messages were taken in";
    EXPECT_LT(sent, 400);
    release.set_value();
    // Nothing was lost on the way: every message that was taken in is served.
    EXPECT_TRUE(TempRoot::waitUntil([&] { return received.load() == sent - 1; })) << received.load();
    EXPECT_EQ(root->call("received").toInt(), sent - 1);
}

// A call whose request has to wait for room behind a full backlog must not keep the
// connection's input unread meanwhile: what the peer sends in that time is served at once.
TEST(RemoteOneWay, ACallWaitingForRoomLeavesTheInputReadable)
{
    auto object = RemoteObject::create(QStringLiteral("Server"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    object->add("blockPinging:", [&](const QVariantList &a) {
        const auto client = a.at(0).value<RemoteProxyPtr>();
        while (released.wait_for(50ms) != std::future_status::ready) {
            try {
                client->send("ping");
            } catch (const NamedException &) {
                break;
            }
        }
        return QVariant();
    }, RemoteObject::Call::OneWay);
    object->add("take:", [](const QVariantList &) { return QVariant(); }, RemoteObject::Call::OneWay);
    object->add("echo:", [](const QVariantList &a) { return a.at(0); });
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, object, TestKeys::serverOptions());
    ASSERT_TRUE(server.ok());
    RemoteConnection::Options options;
    options.settings.requestTimeout = 20s;
    auto connection = connectTo(server.value()->port(), options);
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    auto client = RemoteObject::create(QStringLiteral("Client"));
    std::atomic<int> pings{0};
    client->add("ping", [&](const QVariantList &) {
        ++pings;
        return QVariant();
    }, RemoteObject::Call::OneWay);

    // The server's strand is held (and pings us), so it stops reading past its limit; the flood
    // then fills our backlog until a send has to wait.
    root->send("blockPinging:", {QVariant::fromValue(client)});
    ASSERT_TRUE(TempRoot::waitUntil([&] { return pings.load() > 0; }));
    std::atomic<int> sent{0};
    std::atomic<bool> enough{false};
    std::thread flood([&] {
        const QByteArray chunk(1024 * 1024, 'f');
        try {
            for (int i = 0; i < 400 && !enough.load(); ++i) {
                root->send("take:", {chunk});
                ++sent;
            }
        } catch (const NamedException &) {
        }
    });
    for (int last = -1; last != sent.load();) {
        last = sent.load();
        std::this_thread::sleep_for(1s);
    }
    const QByteArray argument(4096, 'e');
    std::future<QVariant> answer = std::async(std::launch::async, [&] { return root->call("echo:", {argument}); });
    EXPECT_EQ(answer.wait_for(300ms), std::future_status::timeout) << "the call did not wait for room";
    const int before = pings.load();
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(pings.load(), before + 5) << "pings served while the call waited";
    enough = true;
    release.set_value();
    EXPECT_EQ(answer.get(), QVariant(argument));
    flood.join();
}

TEST(RemoteConnect, FailuresAreValues)
{
    // A port nobody listens on: bind one, read its number, let it go.
    quint16 closedPort = 0;
    {
        auto probe = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, RemoteObject::create("x"),
                                             TestKeys::serverOptions());
        ASSERT_TRUE(probe.ok());
        closedPort = probe.value()->port();
    }
    // A listener that accepts (the system does) and never greets.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 silentPort = ntohs(address.sin_port);
    // A listener that answers with something else.
    const int talker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sin_port = 0;
    ASSERT_EQ(::bind(talker, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(talker, 4), 0);
    length = sizeof address;
    ::getsockname(talker, reinterpret_cast<sockaddr *>(&address), &length);
    const quint16 talkerPort = ntohs(address.sin_port);
    std::thread answer([talker] {
        const int fd = ::accept(talker, nullptr, nullptr);
        const QByteArray junk = QByteArray::fromHex("0000000aff") + "HTTP/1.1 400";
        ::send(fd, junk.constData(), size_t(junk.size()), MSG_NOSIGNAL);
        QThread::msleep(500);
        ::close(fd);
    });

    RemoteConnection::Options options;
    options.settings.connectTimeout = 500ms;
    struct Case
    {
        const char *name;
        quint16 port;
        int code;
    } cases[] = {
        {"nobodyListens", closedPort, ECONNREFUSED},
        {"neverGreets", silentPort, ETIMEDOUT},
        {"speaksSomethingElse", talkerPort, EPROTO},
    };
    for (const Case &c : cases) {
        const auto connection = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), c.port,
                                                            TestKeys::connectionOptions(options));
        ASSERT_FALSE(connection.ok()) << c.name;
        EXPECT_EQ(connection.failure().code, c.code) << c.name << ": " << connection.errorText().toStdString();
    }
    answer.join();
    ::close(silent);
    ::close(talker);
}

TEST(RemoteConnect, TcpNeedsAKeyAndACheckOnBothSides)
{
    auto object = RemoteObject::create(QStringLiteral("x"));
    RemoteServer::Options noServerKey = TestKeys::serverOptions();
    noServerKey.identity = nullptr;
    RemoteServer::Options noRule = TestKeys::serverOptions();
    noRule.acceptPeer = nullptr;
    for (const RemoteServer::Options &options : {noServerKey, noRule}) {
        const auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, object, options);
        ASSERT_FALSE(server.ok());
        EXPECT_EQ(server.failure().code, EINVAL);
    }
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, object, TestKeys::serverOptions());
    ASSERT_TRUE(server.ok());
    RemoteConnection::Options noClientKey = TestKeys::connectionOptions();
    noClientKey.identity = nullptr;
    RemoteConnection::Options noCheck = TestKeys::connectionOptions();
    noCheck.checkPeer = nullptr;
    for (const RemoteConnection::Options &options : {noClientKey, noCheck}) {
        const auto connection = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), server.value()->port(), options);
        ASSERT_FALSE(connection.ok());
        EXPECT_EQ(connection.failure().code, EINVAL);
    }
}

TEST(RemoteLimits, PeersThatNeverFinishTheirHandshakeKeepNobodyOut)
{
    auto test = TestObject::create(QStringLiteral("Server"));
    std::atomic<int> ended{0};
    RemoteServer::Options options = TestKeys::serverOptions();
    options.maxConnections = 2;
    options.maxHandshakes = 4;
    options.settings.connectTimeout = 60s;   // only making room can help the console in time
    options.onConnectionEnded = [&](const QString &) { ++ended; };
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, test->object(), options);
    ASSERT_TRUE(server.ok());
    const quint16 port = server.value()->port();
    std::vector<std::unique_ptr<RawPeer>> stalled;
    for (int i = 0; i < 12; ++i)
        stalled.push_back(std::make_unique<RawPeer>(port, i % 2 ? RawPeer::Speaks::HalfHandshake : RawPeer::Speaks::Clear));
    auto console = connectTo(port);
    ASSERT_TRUE(console);
    EXPECT_EQ(console->rootProxy()->call("echo:", {1}), QVariant(1));
    EXPECT_EQ(server.value()->connectionCount(), 1);
    // The oldest were closed to make room; none of them counts as served or as a peer that left.
    int closed = 0;
    for (const auto &peer : stalled)
        closed += peer->closedByServer(100ms) ? 1 : 0;
    EXPECT_GE(closed, 12 - options.maxHandshakes);
    EXPECT_EQ(ended.load(), 0);
}

// One address that holds and reopens connections without ever finishing a handshake churns its
// own share of the handshake slots only: a console from another address gets in every time.
TEST(RemoteLimits, AFloodFromOneAddressKeepsNoOtherAddressOut)
{
    auto test = TestObject::create(QStringLiteral("Server"));
    RemoteServer::Options options = TestKeys::serverOptions();
    options.settings.connectTimeout = 60s;   // strangers are let go only to make room
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, test->object(), options);
    ASSERT_TRUE(server.ok());
    const quint16 port = server.value()->port();
    HandshakeFlood flood(port, 200);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return flood.opened() > 400; }));
    // Before the fairness rule the console's handshake was closed to make room, whatever its
    // time-out; the bound only has to outlast a loaded machine.
    RemoteConnection::Options quick;
    quick.settings.connectTimeout = 15s;
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port, TestKeys::connectionOptions(quick));
        ASSERT_TRUE(console.ok()) << "attempt " << attempt << ": " << console.errorText().toStdString();
        EXPECT_EQ(console.value()->rootProxy()->call("echo:", {attempt}), QVariant(attempt));
    }
}

/// The lengths of a frame with `dataBytes` of data and `messageBytes` of message, and nothing else.
QByteArray frameLengths(quint32 dataBytes, quint32 messageBytes)
{
    QByteArray lengths(8, '\0');
    qToBigEndian(quint32(4 + dataBytes + messageBytes), lengths.data());
    qToBigEndian(dataBytes, lengths.data() + 4);
    return lengths;
}

// What one key has under way in unfinished frames is bounded, and so is what every key has
// together: a frame past either ends its own connection while the others are served, and what a
// frame held comes back when its connection goes.
TEST(RemoteLimits, UnfinishedFramesAreBoundedPerKeyAndInAll)
{
    constexpr qint64 kMiB = 1024 * 1024;
    auto test = TestObject::create(QStringLiteral("Server"));
    RemoteServer::Options options = TestKeys::serverOptions();
    const QByteArray listed = TestKeys::console()->publicKey();
    const RemoteIdentityPtr otherIdentity = TestKeys::stranger();
    options.acceptPeer = [&](const QByteArray &key, const QString &) -> Result<void> {
        if (key == listed || key == otherIdentity->publicKey())
            return {};
        return Failure{QStringLiteral("not listed"), EACCES};
    };
    options.maxUnfinishedFrameBytesPerKey = 4 * kMiB;
    options.maxUnfinishedFrameBytes = 5 * kMiB;
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, test->object(), options);
    ASSERT_TRUE(server.ok());
    const quint16 port = server.value()->port();
    RemoteConnection::Options otherKey = TestKeys::connectionOptions();
    otherKey.identity = otherIdentity;
    auto echoes = [](RemoteConnection &connection, qint64 bytes) {
        const QByteArray data(bytes, 'x');
        const Result<QVariant> answer = connection.rootProxy()->tryCall("echo:", {data});
        return answer.ok() && answer.value() == QVariant(data);
    };

    // A frame of 3 MiB begun, and left unfinished, by the console's key.
    auto held = std::make_unique<RawPeer>(port);
    ASSERT_TRUE(held->handshaken());
    held->write(greeting() + frameLengths(3 * kMiB, 64) + QByteArray(1000, 'x'));
    const qint64 heldBytes = 4 + 3 * kMiB + 64;
    ASSERT_TRUE(TempRoot::waitUntil([&] { return server.value()->unfinishedFrameBytes() == heldBytes; }));

    auto sameKey = connectTo(port);
    ASSERT_TRUE(sameKey);
    EXPECT_TRUE(echoes(*sameKey, kMiB / 2));       // 3.5 MiB under way at most: within its share
    EXPECT_FALSE(echoes(*sameKey, 3 * kMiB / 2));  // 4.5 MiB: past its share, the connection ends
    EXPECT_FALSE(sameKey->isValid());

    auto other = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port, otherKey);
    ASSERT_TRUE(other.ok()) << other.errorText().toStdString();
    EXPECT_TRUE(echoes(*other.value(), kMiB));        // 4 MiB in all
    EXPECT_FALSE(echoes(*other.value(), 2 * kMiB));   // 5 MiB and more in all: past everybody's
    EXPECT_FALSE(other.value()->isValid());

    held.reset();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return server.value()->unfinishedFrameBytes() == 0; }));
    auto again = connectTo(port);
    ASSERT_TRUE(again);
    EXPECT_TRUE(echoes(*again, 3 * kMiB));
    EXPECT_EQ(server.value()->unfinishedFrameBytes(), 0);
}

// A frame that stops, or drips, ends its connection once a request time-out passes without it
// growing by RemoteSettings::kFrameProgressBytes; a connection between frames may stay idle.
TEST(RemoteLimits, AFrameThatMakesNoProgressEndsItsConnection)
{
    auto test = TestObject::create(QStringLiteral("Server"));
    RemoteServer::Options options = TestKeys::serverOptions();
    options.settings.requestTimeout = 300ms;
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, test->object(), options);
    ASSERT_TRUE(server.ok());
    const quint16 port = server.value()->port();

    RawPeer idle(port);
    idle.write(greeting());
    RawPeer stalled(port);
    stalled.write(greeting() + frameLengths(1024 * 1024, 64) + QByteArray(100, 'x'));
    RawPeer halfLengths(port);
    halfLengths.write(greeting() + frameLengths(0, 64).left(5));
    RawPeer dripping(port);
    dripping.write(greeting() + frameLengths(1024 * 1024, 64));
    EXPECT_TRUE(stalled.closedByServer(20s));
    EXPECT_TRUE(halfLengths.closedByServer(20s));
    // A byte at a time, each in a record of its own, until the connection ends.
    bool ended = false;
    for (int byte = 0; byte < 4000 && !ended; ++byte) {
        dripping.write(QByteArray(1, 'x'));
        std::this_thread::sleep_for(5ms);
        ended = dripping.hasEnded();
    }
    EXPECT_TRUE(ended);
    EXPECT_FALSE(idle.hasEnded());
    auto console = connectTo(port);
    ASSERT_TRUE(console);
    EXPECT_EQ(console->rootProxy()->call("echo:", {QByteArray(4 * 1024 * 1024, 'x')}), QVariant(QByteArray(4 * 1024 * 1024, 'x')));
}

// One console's key holds at most its share of the connections; another key still gets in, and
// the first gets in again once one of its connections has gone.
TEST(RemoteLimits, OneKeyCannotHoldEveryConnection)
{
    auto test = TestObject::create(QStringLiteral("Server"));
    RemoteServer::Options options = TestKeys::serverOptions();
    const QByteArray listed = TestKeys::console()->publicKey();
    const RemoteIdentityPtr otherIdentity = TestKeys::stranger();
    const QByteArray other = otherIdentity->publicKey();
    options.acceptPeer = [&](const QByteArray &key, const QString &) -> Result<void> {
        if (key == listed || key == other)
            return {};
        return Failure{QStringLiteral("not listed"), EACCES};
    };
    options.maxConnectionsPerKey = 3;
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, test->object(), options);
    ASSERT_TRUE(server.ok());
    const quint16 port = server.value()->port();
    std::vector<std::unique_ptr<RemoteConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectTo(port));
        ASSERT_TRUE(held.back());
    }
    const auto refused = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port, TestKeys::connectionOptions());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().code, EACCES) << refused.errorText().toStdString();

    RemoteConnection::Options otherKey = TestKeys::connectionOptions();
    otherKey.identity = otherIdentity;
    auto connected = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), port, otherKey);
    ASSERT_TRUE(connected.ok()) << connected.errorText().toStdString();
    auto second = std::move(connected).value();
    EXPECT_EQ(second->rootProxy()->call("echo:", {2}), QVariant(2));

    held.front()->close();
    held.erase(held.begin());
    ASSERT_TRUE(TempRoot::waitUntil([&] { return server.value()->connectionCount() == 3; }));
    auto again = connectTo(port);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->rootProxy()->call("echo:", {3}), QVariant(3));
    EXPECT_EQ(server.value()->connectionCount(), 4);
}

TEST(RemoteConnect, IPv6AndLocalNamesServeLikeIPv4)
{
    auto test = TestObject::create(QStringLiteral("Server"));
    auto any = RemoteServer::listenTcp(QHostAddress(QHostAddress::Any), 0, test->object(), TestKeys::serverOptions());
    ASSERT_TRUE(any.ok()) << any.errorText().toStdString();
    ASSERT_NE(any.value()->port(), 0);
    const int probe = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool hasIPv6 = probe >= 0;
    if (probe >= 0)
        ::close(probe);
    QStringList hosts{QStringLiteral("127.0.0.1"), QStringLiteral("localhost")};
    if (hasIPv6)
        hosts << QStringLiteral("::1");
    for (const QString &host : hosts) {
        auto connection = RemoteConnection::connectTo(host, any.value()->port(), TestKeys::connectionOptions());
        ASSERT_TRUE(connection.ok()) << host.toStdString() << ": " << connection.errorText().toStdString();
        EXPECT_EQ(connection.value()->rootProxy()->call("echo:", {host}), QVariant(host));
    }

    const QString name = QStringLiteral("remote-test-%1").arg(::getpid());
    auto local = RemoteServer::listenLocal(name, test->object());
    ASSERT_TRUE(local.ok()) << local.errorText().toStdString();
    auto connection = RemoteConnection::connectToLocal(name);
    ASSERT_TRUE(connection.ok()) << connection.errorText().toStdString();
    EXPECT_EQ(connection.value()->rootProxy()->call("echo:", {name}), QVariant(name));
    // A local name is taken while its server runs, here and in another process.
    const auto again = RemoteServer::listenLocal(name, test->object());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.failure().code, EADDRINUSE);

    const QString childName = name + QStringLiteral("-child");
    PeerProcess child({QStringLiteral("serve-local"), childName});
    EXPECT_EQ(child.answer(), QByteArray("ready"));
    auto toChild = RemoteConnection::connectToLocal(childName);
    ASSERT_TRUE(toChild.ok()) << toChild.errorText().toStdString();
    EXPECT_EQ(toChild.value()->rootProxy()->call("echo:", {3}), QVariant(3));
    const auto childHolds = RemoteServer::listenLocal(childName, test->object());
    ASSERT_FALSE(childHolds.ok());
    EXPECT_EQ(childHolds.failure().code, EADDRINUSE);
    toChild.value()->close();
    EXPECT_EQ(child.stop(), 0);
    // Gone with its process.
    EXPECT_TRUE(RemoteServer::listenLocal(childName, test->object()).ok());

    // A name scope of its own (a stand-in workstation) holds the same name beside the others,
    // and a client finds the server of its own scope only.
    qputenv("MDWK_LOCAL_NAME_SCOPE", "/demo/agents/1");
    auto scoped = RemoteServer::listenLocal(name, test->object());
    ASSERT_TRUE(scoped.ok()) << scoped.errorText().toStdString();
    qputenv("MDWK_LOCAL_NAME_SCOPE", "/demo/agents/2");
    EXPECT_FALSE(RemoteConnection::connectToLocal(name).ok());
    EXPECT_TRUE(RemoteServer::listenLocal(name, test->object()).ok());
    qputenv("MDWK_LOCAL_NAME_SCOPE", "/demo/agents/1");
    auto toScoped = RemoteConnection::connectToLocal(name);
    qunsetenv("MDWK_LOCAL_NAME_SCOPE");
    ASSERT_TRUE(toScoped.ok()) << toScoped.errorText().toStdString();
    EXPECT_EQ(toScoped.value()->rootProxy()->call("echo:", {7}), QVariant(7));
}

// A local name is one any user may take. A client expects its own user's server (or root's),
// or names the user whose server it wants: another user's is refused before anything is sent.
TEST(RemoteConnect, ALocalNameServedByAnotherUserIsRefusedBeforeAnythingIsSent)
{
    REQUIRE_TEST_USERS(users);
    if (::geteuid() != 0)
        GTEST_SKIP() << "the test runs a server as another user";
    const passwd *plain = ::getpwnam(users->plain.toLocal8Bit().constData());
    ASSERT_NE(plain, nullptr);
    const QString name = QStringLiteral("remote-test-%1-taken").arg(::getpid());
    PeerProcess squatter({QStringLiteral("serve-local"), name}, PeerProcess::User{plain->pw_uid, plain->pw_gid});
    ASSERT_EQ(squatter.answer(), QByteArray("ready"));

    const auto refused = RemoteConnection::connectToLocal(name);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().code, EACCES) << refused.errorText().toStdString();
    EXPECT_TRUE(refused.errorText().contains(QStringLiteral("user %1").arg(plain->pw_uid))) << refused.errorText().toStdString();

    // A program of root that reports to that user's server says so.
    RemoteConnection::Options toPlain;
    toPlain.localServerUser = plain->pw_uid;
    auto reported = RemoteConnection::connectToLocal(name, toPlain);
    ASSERT_TRUE(reported.ok()) << reported.errorText().toStdString();
    EXPECT_EQ(reported.value()->rootProxy()->call("echo:", {5}), QVariant(5));
    reported.value()->close();
    EXPECT_EQ(squatter.stop(), 0);
}

TEST(RemoteLimits, AMessageOverThePeersLimitIsRefusedBeforeItLeaves)
{
    TestServer server(Where::InProcess, ServerSetup{10s, 1024 * 1024});
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    EXPECT_EQ(thrownBy([&] { root->call("echo:", {QByteArray(2 * 1024 * 1024, 'x')}); }).name(),
              ExceptionName::invalidArgument);
    EXPECT_EQ(thrownBy([&] { root->send("record:", {QByteArray(2 * 1024 * 1024, 'x')}); }).name(),
              ExceptionName::invalidArgument);
    EXPECT_EQ(root->call("echo:", {QByteArray(512 * 1024, 'x')}).toByteArray().size(), 512 * 1024);
    EXPECT_TRUE(connection->isValid());
    // What cannot be a property-list value is refused the same way.
    EXPECT_EQ(thrownBy([&] { root->call("echo:", {QVariant::fromValue(QPoint(1, 2))}); }).name(),
              ExceptionName::invalidArgument);
}

TEST(RemoteLifetime, ClosingOrDestroyingFromInsideAServedRequest)
{
    TestServer server(Where::InProcess);
    // Closed by a nested request that the calling thread serves: its own call fails, nothing hangs.
    {
        auto connection = connectTo(server.port());
        ASSERT_TRUE(connection);
        auto closer = RemoteObject::create(QStringLiteral("Closer"));
        closer->add("echo:", [&](const QVariantList &a) {
            connection->close();
            return a.at(0);
        });
        EXPECT_EQ(thrownBy([&] { connection->rootProxy()->call("callBack:with:", {QVariant::fromValue(closer), 1}); })
                      .name(),
                  ExceptionName::connectionLost);
        EXPECT_FALSE(connection->isValid());
    }
    // Destroyed by a callback served on the connection's own thread, or on the pool.
    for (const auto serving : {RemoteConnection::Serving::OwnThread, RemoteConnection::Serving::Shared}) {
        RemoteConnection::Options options;
        options.serving = serving;
        auto connection = connectTo(server.port(), options);
        ASSERT_TRUE(connection);
        std::atomic<bool> destroyed{false};
        auto destroyer = RemoteObject::create(QStringLiteral("Destroyer"));
        destroyer->add("echo:", [&](const QVariantList &a) {
            connection.reset();
            destroyed = true;
            return a.at(0);
        });
        connection->rootProxy()->send("callBackLater:with:", {QVariant::fromValue(destroyer), 1});
        EXPECT_TRUE(TempRoot::waitUntil([&] { return destroyed.load(); }));
    }
    EXPECT_TRUE(TempRoot::waitUntil([&] { return server.server()->connectionCount() == 0; }));
}

// A server told to serve what came before a connection's end does: a program that reports and
// exits is heard.
TEST(RemoteLifetime, AServerThatServesAfterTheEndServesAllThatCameBefore)
{
    auto test = TestObject::create(QStringLiteral("Server"));
    RemoteServer::Options options;
    options.serveAfterEnd = true;
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, test->object(),
                                          TestKeys::serverOptions(options));
    ASSERT_TRUE(server.ok());
    {
        auto leaving = connectTo(server.value()->port());
        ASSERT_TRUE(leaving);
        leaving->rootProxy()->send("sleep:", {200});
        for (int n = 0; n < 100; ++n)
            leaving->rootProxy()->send("record:", {n});
        leaving->rootProxy()->send("record:", {QStringLiteral("goodbye")});
        leaving->close();
    }
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        const QVariantList records = test->records();
        return records.size() == 101 && records.last() == QVariant(QStringLiteral("goodbye"));
    }));
}

TEST(RemoteLifetime, TheServerHearsOfEachEndOnceOnItsServingThread)
{
    auto test = TestObject::create(QStringLiteral("Server"));
    std::mutex mutex;
    QStringList ended;
    RemoteServer::Options options;
    options.onConnectionEnded = [&](const QString &peer) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::scoped_lock lock(mutex);
        ended << peer + QLatin1Char('@') + QString::fromLatin1(name);
    };
    auto server = RemoteServer::listenTcp(QHostAddress(QHostAddress::LocalHost), 0, test->object(),
                                          TestKeys::serverOptions(options));
    ASSERT_TRUE(server.ok());
    auto leaving = connectTo(server.value()->port());
    auto staying = connectTo(server.value()->port());
    ASSERT_TRUE(leaving && staying);
    leaving.reset();
    EXPECT_TRUE(TempRoot::waitUntil([&] {
        std::scoped_lock lock(mutex);
        return !ended.isEmpty();
    }));
    EXPECT_EQ(server.value()->connectionCount(), 1);
    // Stopping ends the other connection from this side: not reported.
    server.value()->stop();
    QThread::msleep(100);
    std::scoped_lock lock(mutex);
    ASSERT_EQ(ended.size(), 1) << ended.join(u' ').toStdString();
    EXPECT_TRUE(ended.first().startsWith(QLatin1String("127.0.0.1:"))) << ended.first().toStdString();
    EXPECT_TRUE(ended.first().endsWith(QLatin1String("@remote-serve"))) << ended.first().toStdString();
}

TEST_P(RemoteCalls, ALearnedTableAnswersLikeThePeer)
{
    TestServer server(GetParam());
    auto connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    const auto root = connection->rootProxy();
    ASSERT_TRUE(root->learnOperations());
    for (const char *selector : {"echo:", "record:", "noSuchOperation", "echo", ""})
        EXPECT_EQ(root->respondsToSelector(selector), QByteArray(selector) == "echo:" || QByteArray(selector) == "record:")
            << selector;
    // Another object of the same connection is still asked.
    const auto made = root->call("makeObject").value<RemoteProxyPtr>();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->respondsToSelector("echo:"));
}

TEST(RemoteLifetime, ALearnedTableIsKeptForTheConnectionAndEndsWithIt)
{
    TestServer server(Where::InProcess);
    auto learned = connectTo(server.port());
    auto asking = connectTo(server.port());
    ASSERT_TRUE(learned && asking);
    const auto root = learned->rootProxy();
    ASSERT_TRUE(root->learnOperations());
    // An operation added later is seen by a proxy that asks, not by the learned table.
    server.root()->add("addedLater", [](const QVariantList &) { return QVariant(); });
    EXPECT_TRUE(asking->rootProxy()->respondsToSelector("addedLater"));
    EXPECT_FALSE(root->respondsToSelector("addedLater"));
    EXPECT_TRUE(root->respondsToSelector("echo:"));
    learned->close();
    EXPECT_EQ(thrownBy([&] { root->respondsToSelector("echo:"); }).name(), ExceptionName::connectionLost);
}

TEST(RemoteLifetime, ProxiesOutliveTheirConnectionSafely)
{
    TestServer server(Where::InProcess);
    RemoteProxyPtr root;
    RemoteProxyPtr made;
    {
        auto connection = connectTo(server.port());
        ASSERT_TRUE(connection);
        root = connection->rootProxy();
        made = root->call("makeObject").value<RemoteProxyPtr>();
    }
    EXPECT_FALSE(root->isValid());
    EXPECT_EQ(thrownBy([&] { root->call("echo:", {1}); }).name(), ExceptionName::connectionLost);
    EXPECT_EQ(thrownBy([&] { made->respondsToSelector("echo:"); }).name(), ExceptionName::connectionLost);
    made.reset();
    root.reset();
}

QStringList remoteThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly)) {
            const QString name = QString::fromLatin1(comm.readAll().trimmed());
            if (name.startsWith(QLatin1String("remote-")))
                names << name;
        }
    }
    return names;
}

// The process's open event descriptors (a serving thread keeps one of its own while it lives).
QSet<int> eventDescriptors()
{
    QSet<int> descriptors;
    const QDir open(QStringLiteral("/proc/self/fd"));
    for (const QString &name : open.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(open.filePath(name)).endsWith(QLatin1String("[eventfd]")))
            descriptors.insert(name.toInt());
    }
    return descriptors;
}

// A server on a port the system picked keeps it to itself, even from a server that shares its
// port by number (an agent's restart on the port it had, which another program took meanwhile).
TEST(RemoteConnect, APortTheSystemPickedIsNotShared)
{
    RemoteServer::Options options = TestKeys::serverOptions();
    options.reusePort = true;
    auto first = RemoteServer::listenTcp(QHostAddress(QHostAddress::Any), 0, TestObject::create(QStringLiteral("A"))->object(), options);
    ASSERT_TRUE(first.ok()) << first.errorText().toStdString();
    for (const QHostAddress &address : {QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::LocalHost)}) {
        auto second = RemoteServer::listenTcp(address, first.value()->port(), TestObject::create(QStringLiteral("B"))->object(), options);
        ASSERT_FALSE(second.ok()) << "shared with " << address.toString().toStdString();
        EXPECT_EQ(second.failure().code, EADDRINUSE);
    }
}

TEST(RemoteLifetime, StoppingLeavesNoThreadsBehind)
{
    ASSERT_TRUE(TempRoot::waitUntil([] { return remoteThreads().isEmpty(); })) << remoteThreads().join(u' ').toStdString();
    {
        TestServer server(Where::InProcess);
        auto connection = connectTo(server.port());
        ASSERT_TRUE(connection);
        const QSet<int> beforeServing = eventDescriptors();
        EXPECT_EQ(connection->rootProxy()->call("threadName"), QVariant(QStringLiteral("remote-serve")));
        // Threads name themselves once they run.
        EXPECT_TRUE(TempRoot::waitUntil([] {
            const QStringList threads = remoteThreads();
            return threads.contains(QStringLiteral("remote-io")) && threads.contains(QStringLiteral("remote-client"));
        })) << remoteThreads().join(u' ').toStdString();
        server.server()->stop();
        // The pool's threads end with the last connection that used them, and the wait for
        // them returns only once they are gone, their own clean-up included: the event
        // descriptor each kept for itself is closed by then. (The system may still list a
        // thread that was waited for a moment longer, while it takes the thread down.)
        EXPECT_TRUE(RemoteServer::waitForServingThreads(20s));
        const QSet<int> leftOpen = eventDescriptors() - beforeServing;
        EXPECT_TRUE(leftOpen.isEmpty()) << leftOpen.size() << " event descriptor(s) of serving threads still open";
        EXPECT_TRUE(TempRoot::waitUntil([] { return !remoteThreads().contains(QStringLiteral("remote-serve")); }))
            << remoteThreads().join(u' ').toStdString();
        EXPECT_TRUE(TempRoot::waitUntil([&] { return !connection->isValid(); }));
    }
    EXPECT_TRUE(TempRoot::waitUntil([] { return remoteThreads().isEmpty(); })) << remoteThreads().join(u' ').toStdString();
}

// A connection let go inside a callback served on its own thread leaves that thread to end by
// itself; the end of a program still waits for it, so that it is not in its own clean-up while
// the process exits.
TEST(RemoteLifetime, AClientThreadThatEndsByItselfIsWaitedFor)
{
    TestServer server(Where::ChildProcess);   // no serving threads of this process's own
    ASSERT_TRUE(RemoteServer::waitForServingThreads(20s));
    std::shared_ptr<RemoteConnection> connection = connectTo(server.port());
    ASSERT_TRUE(connection);
    std::promise<void> letGo;
    std::promise<void> goOn;
    auto goOnFuture = goOn.get_future().share();
    auto client = RemoteObject::create(QStringLiteral("Client"));
    client->add("echo:", [&, goOnFuture](const QVariantList &) {
        connection.reset();   // on the connection's own thread
        letGo.set_value();
        goOnFuture.wait();
        return QVariant();
    });
    const RemoteProxyPtr root = connection->rootProxy();
    root->send("callBackLater:with:", {byRef(client), 1});
    letGo.get_future().wait();
    EXPECT_FALSE(RemoteServer::waitForServingThreads(0ms)) << "the client thread is still in the callback";
    goOn.set_value();
    EXPECT_TRUE(RemoteServer::waitForServingThreads(20s));
}

TEST(RemoteLog, OneWayFailuresAreLoggedAndArgumentsNever)
{
    static QStringList logged;
    static std::mutex loggedMutex;
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("mdwk.remote.debug=true"));
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
        std::scoped_lock lock(loggedMutex);
        logged << text;
    });
    {
        TestServer server(Where::InProcess);
        auto connection = connectTo(server.port());
        ASSERT_TRUE(connection);
        const auto root = connection->rootProxy();
        root->send("failOneWay");
        root->send("record:", {QStringLiteral("hunter2-password")});
        EXPECT_EQ(root->call("echo:", {QStringLiteral("hunter2-user")}), QVariant(QStringLiteral("hunter2-user")));
    }
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    std::scoped_lock lock(loggedMutex);
    const QString all = logged.join(u'\n');
    EXPECT_TRUE(all.contains(QLatin1String("VSTestException"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("one-way failure"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QLatin1String("record:"))) << "selectors are logged";
    EXPECT_FALSE(all.contains(QLatin1String("hunter2"))) << all.toStdString();
}

} // namespace
