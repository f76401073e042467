/*
 * Exercises posting and observing over a real session bus, both within this process and against a
 * separate probe process. Observers append to a Recorder from the main event loop, so a test sees
 * arrivals only while it waits. Tests that expect nothing to arrive call flush() first, which
 * waits for a marker posted last. The fixture removes its observers after each test and skips when
 * no test bus is set up; the final test stands outside it, since it needs the bus to be missing.
 */
#include "distributednotifications.h"
#include "probeprocess.h"
#include "propertylist.h"
#include "temproot.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

struct Arrival
{
    QString name;
    QVariantMap userInfo;
    // The thread the handler ran on; only compared.
    QThread *thread = nullptr;
};

// Everything an observer saw, in order. Main thread only (handlers elsewhere hand over).
struct Recorder
{
    QList<Arrival> arrivals;
    // The handler keeps a pointer to this recorder, which must therefore not move or be copied in
    // its place. Recorders local to a test die before TearDown() removes their observers; no event
    // loop turns in between, so no delivery reaches them.
    DistributedNotifications::Handler handler()
    {
        return [this](const QString &name, const QVariantMap &info) {
            arrivals.append({name, info, QThread::currentThread()});
        };
    }
};

// A name of this test program alone: test programs run side by side on one session bus.
QString nameFor(const char *what)
{
    // For example, "Travel" in process 4242 gives MDWKTestTravel.4242. Tests in one process that
    // pass the same text share the name, so earlier observers must be gone by then.
    return QStringLiteral("MDWKTest%1.%2").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

class DistributedNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here keeps the test body from running; TearDown() still runs, with no observers
        // to remove.
        if (qEnvironmentVariableIsEmpty("MDWK_SESSION_BUS"))
            GTEST_SKIP() << "needs the session bus that scripts/services starts (MDWK_SESSION_BUS is not set)";
    }

    // Observes `name` on the main thread until the test ends.
    DistributedNotifications::ObserverId observe(const QString &name, Recorder &recorder, QObject *context = nullptr)
    {
        const auto id = DistributedNotifications::observe(name, context, recorder.handler());
        EXPECT_TRUE(id.ok()) << id.errorText().toStdString();
        if (id.ok())
            m_observers.append(id.value());
        // Real ids start at 1, so 0 can stand for "none", as m_sentinelId uses it.
        return id.valueOr(0);
    }

    // Posts a marker that `sentinel` observes and waits for it: every notification posted
    // from this process before it has been delivered by then.
    void flush()
    {
        const QString marker = nameFor("Marker");
        // Created at the first flush of a test and kept until TearDown(). The marker proves
        // delivery only for observers on the main thread; a handler on another thread may still be
        // waiting its turn.
        if (m_sentinelId == 0)
            m_sentinelId = observe(marker, m_sentinel);
        // Counting from the present size makes a repeated flush wait for its own marker: with one
        // arrival already recorded, it needs a second.
        const qsizetype before = m_sentinel.arrivals.size();
        ASSERT_TRUE(DistributedNotifications::post(marker).ok());
        ASSERT_TRUE(TempRoot::waitUntil([&] { return m_sentinel.arrivals.size() > before; }));
    }

    void TearDown() override
    {
        // Some ids may belong to observers that already went with their context; removing those is
        // ignored.
        for (auto id : m_observers)
            DistributedNotifications::removeObserver(id);
        // Removal only marks a receiver and schedules its deletion, so events must run here for it
        // to be gone before the next test.
        TempRoot::processEventsFor(10ms);   // the receivers go with the next event loop turn
    }

private:
    QList<DistributedNotifications::ObserverId> m_observers;
    Recorder m_sentinel;
    DistributedNotifications::ObserverId m_sentinelId = 0;
};

struct UserInfoCase
{
    const char *name;
    QVariantMap userInfo;
};

class UserInfoTravels : public DistributedNotificationsTest, public ::testing::WithParamInterface<UserInfoCase> {};

} // namespace

TEST_P(UserInfoTravels, ArrivesWholeAndOnlyAtObserversOfItsName)
{
    const QString name = nameFor("Travel");
    const QString other = nameFor("Other");
    Recorder wanted;
    Recorder unwanted;
    observe(name, wanted);
    observe(other, unwanted);

    ASSERT_TRUE(DistributedNotifications::post(name, GetParam().userInfo).ok());
    flush();

    // The flush has already delivered everything posted before it, so a duplicate would show up
    // here and a stray arrival in the check on the other name.
    ASSERT_EQ(wanted.arrivals.size(), 1);
    EXPECT_EQ(wanted.arrivals[0].name, name);
    EXPECT_EQ(wanted.arrivals[0].userInfo, GetParam().userInfo);
    EXPECT_TRUE(unwanted.arrivals.isEmpty());
}

// "none" takes the path where post() sends an empty byte array instead of an encoded property
// list. The data entry needs its explicit length of 3, because it starts with a zero byte that
// would otherwise end it at once.
INSTANTIATE_TEST_SUITE_P(Cases, UserInfoTravels, ::testing::Values(
    UserInfoCase{"none", {}},
    UserInfoCase{"statusText", {{QStringLiteral("status"), QStringLiteral("Läuft – 接続済み")}}},
    UserInfoCase{"everyKind", {
        {QStringLiteral("excluded_pid"), qint64(4242)},
        {QStringLiteral("ratio"), 0.25},
        {QStringLiteral("done"), true},
        {QStringLiteral("when"), QDateTime(QDate(2011, 3, 4), QTime(5, 6, 7), Qt::UTC)},
        {QStringLiteral("data"), QByteArray("\x00\xff\x01", 3)},
        {QStringLiteral("nested"), QVariantMap{{QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("two")}}}}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(DistributedNotificationsTest, APostFromAnotherProcessArrivesWithItsUserInfo)
{
    const QString name = nameFor("StatusUpdate");
    Recorder recorder;
    observe(name, recorder);

    ProbeProcess probe(QStringLiteral(NOTIFY_PROBE), {QStringLiteral("post"), name, QStringLiteral("status=Verbunden ✓"),
                                                      QStringLiteral("ip=10.0.0.7")});
    // The probe may exit straight after posting, because post() returns only after its round trip
    // to the bus.
    ASSERT_EQ(probe.waitForExit(), 0) << probe.output().toStdString();
    ASSERT_EQ(probe.output(), QStringLiteral("posted\n"));
    // flush() would not do here: its marker is ordered only after posts from this process, not
    // after those of the probe.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !recorder.arrivals.isEmpty(); }));

    const QVariantMap expected{{QStringLiteral("status"), QStringLiteral("Verbunden ✓")},
                               {QStringLiteral("ip"), QStringLiteral("10.0.0.7")}};
    EXPECT_EQ(recorder.arrivals[0].userInfo, expected);
}

TEST_F(DistributedNotificationsTest, AnotherProcessReceivesWhatThisOnePosts)
{
    const QString name = nameFor("Disconnect");
    ProbeProcess probe(QStringLiteral(NOTIFY_PROBE), {QStringLiteral("observe"), name, QStringLiteral("20")});
    // The probe prints this once observe() has returned, when its match rule is in force. A
    // notification posted earlier could be missed.
    ASSERT_EQ(probe.waitForLine(QStringLiteral("observing")), QStringLiteral("observing")) << probe.output().toStdString();

    ASSERT_TRUE(DistributedNotifications::post(name, {{QStringLiteral("excluded_pid"), qint64(31337)}}).ok());

    EXPECT_EQ(probe.waitForLine(QStringLiteral("received")),
              QStringLiteral("received %1 { excluded_pid = 31337; }").arg(name));
    // The probe exits with 0 on an arrival and with 3 when its 20 seconds run out.
    EXPECT_EQ(probe.waitForExit(), 0);
}

TEST_F(DistributedNotificationsTest, HandlersRunOnTheirContextsThread)
{
    const QString name = nameFor("Thread");
    QThread worker;
    worker.start();
    // Has no parent, since an object with a parent cannot be moved to another thread.
    auto *workerContext = new QObject;
    workerContext->moveToThread(&worker);
    Recorder onMain;
    // Written on the worker and read here, hence atomic; a Recorder has no lock and belongs to the
    // main thread.
    std::atomic<QThread *> seenOnWorker{nullptr};
    observe(name, onMain);
    // Calls the class directly rather than the fixture's helper, so TearDown() does not know this
    // id; the observer ends with workerContext.
    const auto workerId = DistributedNotifications::observe(name, workerContext, [&](const QString &, const QVariantMap &) {
        seenOnWorker = QThread::currentThread();
    });
    ASSERT_TRUE(workerId.ok());

    ASSERT_TRUE(DistributedNotifications::post(name).ok());
    EXPECT_TRUE(TempRoot::waitUntil([&] { return !onMain.arrivals.isEmpty() && seenOnWorker.load(); }));

    ASSERT_EQ(onMain.arrivals.size(), 1);
    EXPECT_EQ(onMain.arrivals[0].thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(seenOnWorker.load(), &worker);

    // The worker's context goes on its own thread; its observer goes with it.
    QMetaObject::invokeMethod(workerContext, [workerContext] { delete workerContext; }, Qt::BlockingQueuedConnection);
    worker.quit();
    // A QThread must have finished before its object is destroyed.
    worker.wait();
}

TEST_F(DistributedNotificationsTest, NothingArrivesAfterTheObserverOrItsContextIsGone)
{
    const QString name = nameFor("Gone");
    Recorder removed;
    Recorder withContext;
    Recorder staying;
    auto context = std::make_unique<QObject>();
    const auto removedId = observe(name, removed);
    observe(name, withContext, context.get());
    observe(name, staying);

    DistributedNotifications::removeObserver(removedId);
    DistributedNotifications::removeObserver(removedId);   // again: ignored
    // Destroying the context deletes its receiver immediately, without waiting for an event loop
    // turn.
    context.reset();
    ASSERT_TRUE(DistributedNotifications::post(name).ok());
    flush();

    // Shows that the post was delivered, which gives the two empty lists below their meaning.
    EXPECT_EQ(staying.arrivals.size(), 1);
    EXPECT_TRUE(removed.arrivals.isEmpty());
    EXPECT_TRUE(withContext.arrivals.isEmpty());
}

TEST_F(DistributedNotificationsTest, ForeignSignalsThatAreNotOursAreDroppedAndDeliveryGoesOn)
{
    const QString name = nameFor("Foreign");
    Recorder recorder;
    observe(name, recorder);
    // The same shared connection that post() uses, so the marker from flush() is ordered after
    // these raw signals.
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString path = QStringLiteral("/com/vellastone/DistributedNotifications");
    const QString interface = QStringLiteral("com.vellastone.DistributedNotifications");
    auto send = [&](const QVariantList &arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("Posted"));
        signal.setArguments(arguments);
        ASSERT_TRUE(bus.send(signal));
    };

    send({name, QByteArray("not a property list")});
    send({name, PropertyList::toBytes(QVariantList{1, 2}, PropertyList::Format::Binary).value()});   // not a dictionary
    send({name, QByteArray("bplist00\xd1\x01\x02", 11)});                                             // truncated
    // This signal and the next do not fit the (QString, QByteArray) slot, so Qt does not call it
    // for them.
    send({name});                                                                                     // no user info
    send({name, QStringLiteral("text, not bytes")});
    // The one valid signal: an empty byte array means no user info. Sent last, it also shows that
    // the bad ones before it did not stop delivery.
    send({name, QByteArray()});
    flush();

    ASSERT_EQ(recorder.arrivals.size(), 1);
    EXPECT_TRUE(recorder.arrivals[0].userInfo.isEmpty());
}

TEST(DistributedNotificationsAbsent, WithoutASessionBusPostingAndObservingFailClearlyAndTheProgramRunsOn)
{
    TempRoot root;
    struct Case
    {
        const char *what;
        // Applied to the probe rather than to this process, whose session bus connection is shared
        // and may already be open.
        QMap<QString, QString> environment;
    };
    // The first case points at a socket that does not exist. The second also redirects
    // XDG_RUNTIME_DIR and clears DISPLAY, since a bus can be found through either when no address
    // is given.
    const QList<Case> cases{
        {"dead address", {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-bus")}}},
        {"no address", {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()}, {QStringLiteral("DISPLAY"), QString()},
                        {QStringLiteral("XDG_RUNTIME_DIR"), root.path()}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QStringList &arguments : {QStringList{QStringLiteral("post"), QStringLiteral("VSMDWKClientCurrentStatus")},
                                             QStringList{QStringLiteral("observe"), QStringLiteral("VSMDWKClientStatusUpdate"), QStringLiteral("5")}}) {
            ProbeProcess probe(QStringLiteral(NOTIFY_PROBE), arguments, c.environment);
            // The probe reports the failure as text and still exits with 0; a crash would show
            // here. The observing run does not wait out its 5 seconds, because it returns before
            // the timer starts.
            EXPECT_EQ(probe.waitForExit(), 0);
            EXPECT_TRUE(probe.output().contains(QStringLiteral("failed: No D-Bus session bus"))) << probe.output().toStdString();
        }
    }
}
