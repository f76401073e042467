// The agent's controller in this process, serving on a real port: the operations it serves and
// their frames, and the restart after a remote time-out.
#include "appcontroller.h"
#include "clientpaths.h"
#include "consoleprobe.h"
#include "namedexception.h"
#include "propertylist.h"
#include "remoteconnection.h"
#include "temproot.h"
#include "testkeys.h"
#include "vslog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QThread>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

class InProcessAgent : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString names = root.path() + QStringLiteral("/names");
        QDir().mkpath(names);
        qputenv("MDWK_REMOTE_NAMES", QFile::encodeName(names));
        // Nothing of this controller is announced to the other tests of the machine.
        ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(),
                                            QVariantMap{{QStringLiteral("disableBonjour"), 1}}).ok());
        AppController::Options options;
        options.replyTimeout = 1s;
        options.terminate = [this] { terminated = true; };
        controller = std::make_unique<AppController>(options);
        ASSERT_TRUE(TempRoot::waitUntil([this] { return controller->isConnected(); }, 20s));
    }

    void TearDown() override
    {
        controller.reset();
        qunsetenv("MDWK_REMOTE_NAMES");
    }

    TempRoot root;
    bool terminated = false;
    std::unique_ptr<AppController> controller;
};

TEST_F(InProcessAgent, ServesTheProtocolAndNothingElseEachOperationInItsFrame)
{
    const RemoteObjectPtr served = controller->rootObject();
    for (const auto &operation : VSMDWKServerProtocol::operations()) {
        EXPECT_TRUE(served->respondsToSelector(operation.selector)) << operation.selector;
        EXPECT_EQ(served->isOneWay(operation.selector), operation.oneWay) << operation.selector;
    }
    for (const char *internal : {"setObject:forPreferenceDictionaryKey:", "performErrorCallbackSelector:withObject:withObject:",
                                 "setupClient", "startService", "dealloc", "processQmasterClusterOnThread:"})
        EXPECT_FALSE(served->respondsToSelector(internal)) << internal;

    // An exception in an operation's body: T and L log it and answer none (NO for a flag);
    // without T or L it reaches the caller.
    for (const char *selector : {"chorewheelTaskDictionary", "needsAdminAccess:", "systemSpecs", "networkClientSettings"}) {
        controller->addOperation(selector, [](const QVariantList &) -> QVariant {
            throw NamedException(QStringLiteral("VSTestFailureException"), QStringLiteral("failing on purpose"));
        });
    }
    EXPECT_FALSE(served->invoke("chorewheelTaskDictionary", {}).isValid());
    EXPECT_EQ(served->invoke("needsAdminAccess:", {QStringList{QStringLiteral("/Library")}}), QVariant(false));
    for (const char *unframed : {"systemSpecs", "networkClientSettings"}) {
        try {
            served->invoke(unframed, {});
            ADD_FAILURE() << unframed << " answered";
        } catch (const NamedException &e) {
            EXPECT_EQ(e.name(), QStringLiteral("VSTestFailureException")) << unframed;
        }
    }

    // A cancel meant for an earlier run does not stop an operation that clears it first.
    served->invoke("cancelProcessing", {});
    served->invoke("ping", {});
    EXPECT_TRUE(controller->processingCancelled());
    served->invoke("initialConfiguration", {});
    EXPECT_FALSE(controller->processingCancelled());
}

TEST_F(InProcessAgent, ARemoteTimeOutInAnOperationRestartsTheServiceAfterFiveSeconds)
{
    // A waited delivery to the console's delegate, as the crash-log listing makes them.
    controller->addOperation("crashLogsSinceDate:delegate:", [](const QVariantList &a) {
        a.at(1).value<RemoteProxyPtr>()->call("faultlensAddLogs:hostName:", {QVariantList(), QStringLiteral("host.")});
        return QVariant();
    });
    RemoteObjectPtr delegate = RemoteObject::create(QStringLiteral("AppController"));
    delegate->add("faultlensAddLogs:hostName:", [](const QVariantList &) {
        QThread::sleep(3);   // longer than the agent waits for an answer
        return QVariant();
    });
    auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(controller->listenPortNumber()),
                                               TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok()) << console.errorText().toStdString();
    console.value()->rootProxy()->send("crashLogsSinceDate:delegate:", {QVariant(), QVariant::fromValue(delegate)});

    ASSERT_TRUE(TempRoot::waitUntil([&] { return controller->statusString() == QLatin1String("Reconnecting in 5 seconds..."); }, 10s))
        << controller->statusString().toStdString();
    const auto waitingSince = std::chrono::steady_clock::now();
    EXPECT_FALSE(controller->isConnected());
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        return controller->isConnected() && controller->statusString().startsWith(QLatin1String("Listening on port "));
    }, 20s)) << controller->statusString().toStdString();
    EXPECT_GE(std::chrono::steady_clock::now() - waitingSince, 4500ms);

    VSLog::finishWriting();
    EXPECT_TRUE(QString::fromUtf8(TempRoot::readFile(VSLog::currentLogPath()))
                    .contains(QLatin1String("Exception in -[AppController crashLogsSinceDate:delegate:]. NSPortTimeoutException")));
    EXPECT_FALSE(terminated);
}

TEST_F(InProcessAgent, GoesAwayWhileCallsAreInFlight)
{
    // A request in its body on the serving thread, and a local program's report waiting for the
    // main thread, which is busy tearing the controller down.
    std::atomic<bool> entered{false};
    controller->addOperation("tidyhandRunTasks:", [&entered](const QVariantList &) {
        entered = true;
        QThread::msleep(500);
        return QVariant();
    });
    auto console = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(controller->listenPortNumber()),
                                               TestKeys::connectionOptions());
    ASSERT_TRUE(console.ok());
    std::unique_ptr<RemoteConnection> local;
    ASSERT_TRUE(TempRoot::waitUntil([&] {
        auto connected = RemoteConnection::connectToLocal(QLatin1String(VSMDWKServerProtocol::kLocalCallbackName));
        if (connected)
            local = std::move(connected).value();
        return local != nullptr;
    }, 20s));

    console.value()->rootProxy()->send("tidyhandRunTasks:", {QStringList()});
    local->rootProxy()->send("postErrorString:", {QStringLiteral("late")});
    while (!entered)
        std::this_thread::sleep_for(10ms);   // no events: the report keeps waiting for this thread
    std::this_thread::sleep_for(200ms);
    controller.reset();
    EXPECT_FALSE(terminated);
}

// The menu-bar pictures: the client bundle's own files where it has them, else a drawn spanner, so
// that every state of the item has a picture.
TEST_F(InProcessAgent, MenuBarPicturesComeFromTheBundleElseAreDrawn)
{
    const QStringList states{QStringLiteral("normal"), QStringLiteral("highlight"), QStringLiteral("maintenance"),
                             QStringLiteral("disconnected")};
    controller->setupIconDict();
    QMap<QString, QImage> drawn;
    for (const QString &state : states) {
        drawn[state] = controller->iconDict().value(state).value<QImage>();
        EXPECT_FALSE(drawn[state].isNull()) << state.toStdString();
    }
    EXPECT_NE(drawn[QStringLiteral("normal")], drawn[QStringLiteral("maintenance")]);

    QImage own(18, 18, QImage::Format_ARGB32);
    own.fill(Qt::red);
    const QString resources = QFileInfo(root.localRoot()).absoluteFilePath()
                              + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane/Contents/Resources/");
    ASSERT_TRUE(QDir().mkpath(resources));
    ASSERT_TRUE(own.save(resources + QStringLiteral("spanner-maintenance-18.png")));
    QFile damaged(resources + QStringLiteral("spanner-18.png"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("no picture");
    damaged.close();

    controller->setupIconDict();
    const QVariantMap icons = controller->iconDict();
    EXPECT_EQ(icons.value(QStringLiteral("maintenance")).value<QImage>().pixelColor(9, 9), QColor(Qt::red));
    EXPECT_EQ(icons.value(QStringLiteral("normal")).value<QImage>(), drawn[QStringLiteral("normal")]);
}

} // namespace
