#pragma once

#include "agentidentity.h"
#include "appcontroller.h"
#include "clientpaths.h"
#include "consoleprobe.h"
#include "crashlogarea.h"
#include "errorobject.h"
#include "iconarea.h"
#include "imagedata.h"
#include "lifecyclearea.h"
#include "logarea.h"
#include "menubararea.h"
#include "propertylist.h"
#include "remoteconnection.h"
#include "softwareupdatearea.h"
#include "temproot.h"
#include "toollookup.h"
#include "vendingarea.h"
#include "testkeys.h"
#include "vsencryption.h"

#include <gtest/gtest.h>

#include <QDir>

#include <deque>
#include <memory>

/// The agent's controller in this process, serving on a real port in a TempRoot (Bonjour off,
/// its own name registry), and consoles that connect to it over TCP the way the admin console
/// does: each registers a ConsoleProbe as its VSErrorCallback.
///
/// Whatever the controller finds at start (the tool index) must be in place before start().
class AgentFixture : public ::testing::Test
{
protected:
    struct Console
    {
        std::unique_ptr<RemoteConnection> connection;
        std::unique_ptr<ConsoleProbe> probe;
        RemoteProxyPtr agent() const { return connection->rootProxy(); }
    };

    void TearDown() override
    {
        consoles.clear();
        controller.reset();
        qunsetenv("MDWK_REMOTE_NAMES");
    }

    /// Starts the controller; `preferences` are written to its preferences file first.
    void start(QVariantMap preferences = {})
    {
        const QString names = root.path() + QStringLiteral("/names");
        QDir().mkpath(names);
        qputenv("MDWK_REMOTE_NAMES", QFile::encodeName(names));
        // Nothing of this controller is announced to the other tests of the machine.
        preferences.insert(QStringLiteral("disableBonjour"), 1);
        ASSERT_TRUE(PropertyList::writeFile(ClientPaths::preferencesPath(), preferences).ok());
        AppController::Options options;
        options.replyTimeout = std::chrono::seconds(5);
        options.timerScale = timerScale;
        options.terminate = [this] { terminated = true; };
        options.passwordChecks = passwordChecks;
        options.requestTimeout = requestTimeout;
        controller = std::make_unique<AppController>(options);
        ASSERT_TRUE(TempRoot::waitUntil([this] { return controller->isConnected(); }));
        ASSERT_TRUE(TempRoot::waitUntil([this] { return controller->vsAppsPopulated(); }));
    }

    /// A console connected to the agent, its back-channel object registered.
    Console &connectConsole()
    {
        Console console;
        auto connection = RemoteConnection::connectTo(QStringLiteral("127.0.0.1"), quint16(controller->listenPortNumber()),
                                                      TestKeys::connectionOptions());
        EXPECT_TRUE(connection.ok()) << connection.errorText().toStdString();
        console.connection = std::move(connection).value();
        console.probe = std::make_unique<ConsoleProbe>();
        console.agent()->send("setErrorCallback:", {console.probe->byReference()});
        // The registration is one-way: a round trip after it has been served.
        console.agent()->call("ping");
        consoles.push_back(std::move(console));
        return consoles.back();
    }

    /// Returns once everything the agent sent `console` before this call has arrived: a marker
    /// error text travels behind it on the same connection.
    void drain(Console &console)
    {
        const QString marker = QStringLiteral("drain %1").arg(++m_drains);
        console.agent()->send("postErrorString:", {marker});
        const bool arrived = TempRoot::waitUntil([&] {
            for (const ConsoleProbe::Message &message : console.probe->messages()) {
                if (message.arguments.value(0) == QVariant(marker))
                    return true;
            }
            return false;
        });
        EXPECT_TRUE(arrived) << "the agent's messages did not arrive";
    }

    /// Waits for the first message `selector` to `probe`, running this thread's events meanwhile
    /// (the controller handles notifications on this thread); empty when none came in time.
    static ConsoleProbe::Message waitForMessage(const ConsoleProbe &probe, const QByteArray &selector,
                                                std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        TempRoot::waitUntil([&] { return probe.count(selector) > 0; }, limit);
        return probe.waitFor(selector, std::chrono::milliseconds(0));
    }

    /// The messages `console` received, without the markers of drain().
    static QList<ConsoleProbe::Message> received(const Console &console)
    {
        QList<ConsoleProbe::Message> messages;
        for (const ConsoleProbe::Message &message : console.probe->messages()) {
            if (!message.arguments.value(0).toString().startsWith(QLatin1String("drain ")))
                messages << message;
        }
        return messages;
    }

    /// The password as a console sends it.
    static QByteArray encrypted(const QString &password)
    {
        return VSEncryption::AESEncryptData(password.toUtf8(), VSEncryption::transportPassphrase());
    }

    /// {"domain", "code", "userInfo"} of an error a console received.
    static ErrorObject errorOf(const ConsoleProbe::Message &message)
    {
        return ErrorObject::fromVariant(message.arguments.value(0)).value_or(
            ErrorObject{QStringLiteral("none"), 0, {}, {}});
    }

    TempRoot root;
    PasswordCheckRules passwordChecks;   // set before start()
    double timerScale = 1.0;   // the controller's timers, set before start()
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(60);   // set before start()
    bool terminated = false;
    std::unique_ptr<AppController> controller;
    std::deque<Console> consoles;
    int m_drains = 0;   // a deque: references stay valid as consoles are added
};
