/*
 * Runs a message bus and a service on it as two child processes, and drives the service over a
 * named connection. start() has to succeed before call(), since it makes that connection. The
 * address on the bus's first output line ties the parts together: it goes into the environment,
 * the connection and the service's command line. The destructor ends the service before the bus it
 * talks to.
 */
#pragma once

#include "temproot.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

/// A private D-Bus daemon with the logind stand-in of platform/system on it, for agents that
/// follow the console user: MDWK_LOGIND_BUS_ADDRESS points to it while the object lives.
/// Drive it with call() ("AddSession", "Activate", "SetDisplay", "Sleep", "Shutdown"; see
/// platform/system/tests/logindstandin.cpp). Main thread.
class LogindStandIn
{
public:
    ~LogindStandIn()
    {
        qunsetenv("MDWK_LOGIND_BUS_ADDRESS");
        m_control.reset();
        // Qt keeps a named connection open until it is told to disconnect by name; dropping the
        // object above is not enough.
        QDBusConnection::disconnectFromBus(QStringLiteral("logind-control"));
        for (QProcess *process : {&m_logind, &m_bus}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished();
                }
            }
        }
    }

    /// Empty when it runs; else why not (the test then skips).
    QString start(const QString &folder)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral("dbus-daemon is not installed (package dbus)");
        m_bus.start(daemon, {QStringLiteral("--config-file=") + QStringLiteral(LOGIND_BUS_CONFIG),
                             QStringLiteral("--address=unix:dir=") + folder, QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted())
            return QStringLiteral("dbus-daemon did not start");
        // The bus picks its own socket in the folder and prints the address, so nothing can
        // connect until that whole line has been read.
        TempRoot::waitUntil([&] {
            m_bus.waitForReadyRead(10);
            return m_bus.canReadLine();
        });
        m_address = QString::fromUtf8(m_bus.readLine().trimmed());
        if (m_address.isEmpty())
            return QStringLiteral("dbus-daemon gave no address");
        qputenv("MDWK_LOGIND_BUS_ADDRESS", m_address.toUtf8());
        m_control = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("logind-control")));
        m_logind.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_logind.start(QStringLiteral(LOGIND_STANDIN), {m_address});
        // A started process may not have claimed its name yet, and a call sent before that would
        // fail; hence the wait for the name on the bus.
        if (!m_logind.waitForStarted() || !TempRoot::waitUntil([&] {
                return m_control->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.login1")).value();
            }))
            return QStringLiteral("the logind stand-in did not start");
        return QString();
    }

    QString address() const { return m_address; }

    void call(const char *member, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.mdwk.test.LogindControl"), QLatin1String(member));
        message.setArguments(arguments);
        const QDBusMessage reply = m_control->call(message, QDBus::Block, 5000);
        // A failed assertion leaves call() only; the test that called it goes on with the failure
        // recorded.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << member << ": " << reply.errorMessage().toStdString();
    }

private:
    QString m_address;
    std::unique_ptr<QDBusConnection> m_control;
    QProcess m_bus;
    QProcess m_logind;
};
