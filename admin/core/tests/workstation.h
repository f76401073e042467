#pragma once

#include "probeprocess.h"
#include "propertylist.h"
#include "temproot.h"
#include "testkeys.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

/// One workstation for the console's tests: the agent program (AGENT_PROGRAM) in a scratch
/// machine with a session bus of its own (agents in one session make each other quit), its own
/// name registry, and the DNS-SD announcement on or off. Main thread only; the agent is stopped
/// at the latest when the object goes.
class Workstation
{
public:
    enum class Announce { No, Yes };

    /// The dbus-daemon program; empty when it is not installed.
    static QString dbusDaemon() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

    /// What a test puts on the workstation before its agent starts (its tools, its
    /// preferences), given the workstation's folder (home in "home", local root in "local");
    /// answers further variables of the agent's environment.
    using Preparation = std::function<QMap<QString, QString>(const QString &folder)>;

    struct Setup
    {
        Announce announce = Announce::No;
        /// The workstation's own host name, in a UTS namespace of its own (root only); empty:
        /// the machine's, which every such workstation shares.
        QString hostName;
        Preparation prepare;
    };

    explicit Workstation(const QString &dbusDaemon, Announce announce = Announce::No)
        : Workstation(dbusDaemon, Setup{announce, {}, {}})
    {
    }

    Workstation(const QString &dbusDaemon, const Setup &setup)
    {
        const Announce announce = setup.announce;
        m_bus = std::make_unique<ProbeProcess>(dbusDaemon, QStringList{QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                                        QStringLiteral("--print-address=1")});
        m_address = m_bus->waitForLine(QStringLiteral("unix:"), std::chrono::seconds(10)).trimmed();
        if (m_address.isEmpty())
            return;
        const QString home = m_dir.path() + QStringLiteral("/home");
        const QString local = m_dir.path() + QStringLiteral("/local");
        // The tests' workstation key: every agent of a test is the same machine to the console.
        TestKeys::installUnder(home);
        TestKeys::installUnder(local);
        EXPECT_TRUE(PropertyList::writeFile(home + QStringLiteral("/Library/Preferences/com.vellastone.MDWKNetClient.plist"),
                                            QVariantMap{{QStringLiteral("disableBonjour"), announce == Announce::Yes ? 0 : 1}})
                        .ok());
        setVersion(QStringLiteral("1234"));
        QDir().mkpath(bundle() + QStringLiteral("/Contents/MacOS"));
        QFile::link(QStringLiteral(AGENT_PROGRAM), bundle() + QStringLiteral("/Contents/MacOS/MDWKNetClient"));
        QMap<QString, QString> environment{{QStringLiteral("HOME"), home},
                                           {QStringLiteral("MDWK_LOCAL_ROOT"), local},
                                           {QStringLiteral("MDWK_SYSTEM_ROOT"), m_dir.path() + QStringLiteral("/system")},
                                           {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address},
                                           {QStringLiteral("MDWK_REMOTE_NAMES"), m_dir.path() + QStringLiteral("/names")},
                                           // The tests' console, unless the test lists another.
                                           {QStringLiteral("MDWK_AUTHORIZED_CONSOLES"),
                                            QString::fromUtf8(qEnvironmentVariableIsEmpty("MDWK_AUTHORIZED_CONSOLES")
                                                                  ? TestKeys::authorizedConsoles()
                                                                  : qgetenv("MDWK_AUTHORIZED_CONSOLES"))},
                                           {QStringLiteral("MDWK_LOGIND_BUS_ADDRESS"),
                                            QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/no-logind")}};
        if (setup.prepare)
            environment.insert(setup.prepare(m_dir.path()));
        m_started.start();
        if (setup.hostName.isEmpty()) {
            m_agent = std::make_unique<ProbeProcess>(QStringLiteral(AGENT_PROGRAM), QStringList{}, environment);
        } else {
            // unshare and the shell exec the agent: the process is the agent's own.
            m_agent = std::make_unique<ProbeProcess>(
                QStringLiteral("unshare"),
                QStringList{QStringLiteral("--uts"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("hostname \"$0\" && exec \"$1\""), setup.hostName, QStringLiteral(AGENT_PROGRAM)},
                environment);
        }
        const QString listening = m_agent->waitForLine(QStringLiteral("Listening on "), std::chrono::seconds(30));
        const auto match = QRegularExpression(QStringLiteral("(\\d+)$")).match(listening);
        m_port = match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }
    ~Workstation()
    {
        stop();
        m_bus.reset();
    }

    quint16 port() const { return m_port; }
    /// The agent program's process id; 0 when it is not running.
    qint64 agentPid() const { return m_agent ? m_agent->pid() : 0; }
    QString output() const { return m_agent ? m_agent->output() : QString(); }
    QString busAddress() const { return m_address; }
    /// The logs the agent wrote in its folders, each after its path: for a failure's message.
    QString logs() const
    {
        QString logs;
        QDirIterator files(m_dir.path(), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            logs += QStringLiteral("--- %1:\n%2\n").arg(path, QString::fromUtf8(TempRoot::readFile(path)));
        }
        return logs;
    }
    /// Milliseconds since the agent program was started.
    qint64 sinceStart() const { return m_started.elapsed(); }

    /// The orderly end (SIGTERM): the agent says goodbye to its consoles and withdraws its
    /// announcement.
    void stop()
    {
        if (m_agent)
            m_agent->terminate();
        m_agent.reset();
    }
    /// SIGKILL: no goodbye; the DNS-SD daemon withdraws the announcement of a client that died.
    void kill()
    {
        if (m_agent)
            m_agent->kill();
        m_agent.reset();
    }

    /// The agent reads its build from the bundle's information file on every request.
    void setVersion(const QString &version)
    {
        const auto written = PropertyList::writeFile(bundle() + QStringLiteral("/Contents/Info.plist"),
                                QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.vellastone.MDWKNetClient")},
                                            {QStringLiteral("CFBundleExecutable"), QStringLiteral("MDWKNetClient")},
                                            {QStringLiteral("CFBundleVersion"), version},
                                            {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")},
                                            {QStringLiteral("VSMinAdminVersion"), QStringLiteral("100")}});
        EXPECT_TRUE(written.ok()) << written.errorText().toStdString();
    }

private:
    QString bundle() const
    {
        return m_dir.path() + QStringLiteral("/local/Library/PreferencePanes/Mendwick Network Client.prefPane");
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ProbeProcess> m_bus;
    std::unique_ptr<ProbeProcess> m_agent;
    QString m_address;
    quint16 m_port = 0;
    QElapsedTimer m_started;
};
