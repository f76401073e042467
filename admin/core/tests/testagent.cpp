// A small agent for the console's tests: it serves the operations the console core calls, the
// way a workstation's agent answers them, on loopback. It writes "port <n>" to <ready-file> once
// it listens, appends one line per operation it ran to <record-file>, and runs until SIGTERM or
// "disconnect".
//   console-test-agent <ready-file> <record-file> [--hostname H] [--version V] [--mdwk-version M]
//                      [--min-admin A] [--no-config] [--config-once] [--config-delay MS] [--finish-delay MS]
//                      [--standin PATH] [--extra K=V]... [--password-file F] [--specs hang|die]
//                      [--icon garbage] [--stranger-key] [--refuse-console] [--goodbye] [--port P]
//                      [--log PATH=TEXT]...
// With --password-file, "validateUsername:password:" accepts the user "admin" with the password
// that F holds (read at each call; "hang:" before it makes the answer come 5 s late);
// without, it accepts the user "admin" with any password. With --specs, "systemSpecs" answers
// 4 s late (hang) or ends the agent without a word (die). "gatherLogs" answers the --log files
// (path -> contents, the paths as given: what a hostile agent may send), or nothing without any. It proves the tests' workstation key,
// or with --stranger-key a key of its own, and serves only the tests' console key (with
// --refuse-console no console at all); with --goodbye it says "willDisconnect:" to every console
// before it quits, as an agent that quits in order does; it listens on
// a free port, or on P.
#include "remoteproxy.h"
#include "remoteserver.h"
#include "testkeys.h"
#include "vsencryption.h"
#include "vstask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
struct Agent
{
    QString recordFile;
    QString hostname = QStringLiteral("agent.local.");
    QVariantMap configuration;
    std::atomic<int> configAnswers{-1};   // how many fetches are answered; -1: all
    int configDelayMs = 0;
    int finishDelayMs = 0;
    QString standIn;
    QString passwordFile;
    QString specs;   // "hang" or "die": how "systemSpecs" goes
    QString icon;    // "garbage": the icons are no pictures
    bool countChangesConfig = false;   // counting announces a configuration change first
    bool goodbye = false;              // "willDisconnect:" to every console before quitting
    QVariantMap logs;                  // "gatherLogs": path -> contents

    std::mutex mutex;   // guards the fields below
    QList<RemoteProxyPtr> callbacks;
    std::condition_variable stopChanged;
    bool stop = false;

    void record(const QString &line)
    {
        std::scoped_lock lock(mutex);
        QFile file(recordFile);
        if (file.open(QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }
    QList<RemoteProxyPtr> registered()
    {
        std::scoped_lock lock(mutex);
        return callbacks;
    }
    // The walk of the back-channel: every registered console, dead ones dropped.
    void toEveryConsole(const QByteArray &selector, const QVariantList &arguments)
    {
        for (const RemoteProxyPtr &callback : registered()) {
            try {
                callback->send(selector, arguments);
            } catch (const std::exception &) {
                std::scoped_lock lock(mutex);
                callbacks.removeAll(callback);
            }
        }
    }
    void requestStop()
    {
        std::scoped_lock lock(mutex);
        stop = true;
        stopChanged.notify_all();
    }
};

std::atomic<Agent *> g_agent{nullptr};

bool answer(const QString &readyFile, const QByteArray &text)
{
    QFile file(readyFile + QStringLiteral(".part"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return QFile::rename(file.fileName(), readyFile);
}

// The icons the agent answers: PNG pictures of 2 x 2 and 4 x 4 pixels.
constexpr char kSmallIcon[] = "89504e470d0a1a0a0000000d494844520000000200000002080600000072b60d240000001149444154789c63e01291fb0fc20c300600268c04eda2c847830000000049454e44ae426082";
constexpr char kLargeIcon[] = "89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e0000001249444154789c63382122f71f1933902e00002c281f915c4dd68f0000000049454e44ae426082";

RemoteObjectPtr makeRoot(Agent &agent)
{
    auto root = RemoteObject::create(QStringLiteral("AppController"));
    root->add("ping", [](const QVariantList &) { return QVariant(); });
    root->add("fetchInitialConfiguration:", [&agent](const QVariantList &a) {
        agent.record(QStringLiteral("fetchInitialConfiguration:"));
        const auto console = a.value(0).value<RemoteProxyPtr>();
        if (!console || agent.configAnswers == 0)
            return QVariant();
        if (agent.configAnswers > 0)
            --agent.configAnswers;
        const QVariantMap configuration = agent.configuration;
        const int delay = agent.configDelayMs;
        std::thread([console, configuration, delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            try {
                console->send("processConfiguration:", {configuration});
            } catch (const std::exception &) {
            }
        }).detach();
        return QVariant();
    }, RemoteObject::Call::OneWay);
    root->add("setErrorCallback:", [&agent](const QVariantList &a) {
        const auto callback = a.value(0).value<RemoteProxyPtr>();
        std::scoped_lock lock(agent.mutex);
        if (callback && !agent.callbacks.contains(callback))
            agent.callbacks.append(callback);
        return QVariant();
    }, RemoteObject::Call::OneWay);
    root->add("settlewiseLockSelected:", [&agent](const QVariantList &a) {
        const QString keys = a.value(0).toString();
        const QString output = VSTask::stringFromTask(agent.standIn, {QStringLiteral("echo-args"), QStringLiteral("-lock"), keys}, 10s);
        agent.record(QStringLiteral("tool ") + output.trimmed().replace(QLatin1Char('\n'), QLatin1Char(' ')));
        // The tool reports its end; the agent tells every console that the configuration changed.
        agent.toEveryConsole("updateConfig:", {agent.hostname});
        return QVariant();
    });
    root->add("systemSpecs", [&agent](const QVariantList &) {
        agent.record(QStringLiteral("systemSpecs"));
        if (agent.specs == QLatin1String("die"))
            ::_exit(3);
        if (agent.specs == QLatin1String("hang"))
            QThread::sleep(4);
        return QVariant(QVariantMap{{QStringLiteral("host"), agent.hostname}});
    });
    root->add("computerIcon", [&agent](const QVariantList &) {
        agent.record(QStringLiteral("computerIcon"));
        // A real picture (2 x 2 PNG), or with --icon garbage bytes that are no picture at all.
        return QVariant(agent.icon == QLatin1String("garbage") ? QByteArray("ICON-DATA") : QByteArray::fromHex(kSmallIcon));
    });
    root->add("computerIcon:", [&agent](const QVariantList &a) {
        const QVariantMap size = a.value(0).toMap();
        agent.record(QStringLiteral("computerIcon: %1x%2").arg(size.value(QStringLiteral("width")).toInt())
                         .arg(size.value(QStringLiteral("height")).toInt()));
        return QVariant(agent.icon == QLatin1String("garbage") ? QByteArray("LARGE-ICON") : QByteArray::fromHex(kLargeIcon));
    });
    // A log file's text, as the agent reads it from its logs folder.
    root->add("logWithFilename:", [&agent](const QVariantList &a) {
        agent.record(QStringLiteral("logWithFilename: ") + a.value(0).toString());
        return QVariant(QStringLiteral("log of ") + a.value(0).toString());
    });
    root->add("cancelMaintenanceRequest", [&agent](const QVariantList &) {
        agent.record(QStringLiteral("cancelMaintenanceRequest"));
        return QVariant();
    }, RemoteObject::Call::OneWay);
    root->add("relaunch", [&agent](const QVariantList &) {
        agent.record(QStringLiteral("relaunch"));
        return QVariant();
    }, RemoteObject::Call::OneWay);
    root->add("disconnect", [&agent](const QVariantList &) {
        agent.record(QStringLiteral("disconnect"));
        agent.requestStop();
        return QVariant();
    }, RemoteObject::Call::OneWay);
    root->add("executeTask:bundleID:options:", [&agent](const QVariantList &a) {
        agent.record(QStringLiteral("executeTask ") + a.value(0).toString() + QLatin1Char(' ') + a.value(1).toString());
        return QVariant(QStringLiteral("done ") + a.value(0).toString());
    });
    root->add("validateUsername:password:", [&agent](const QVariantList &a) {
        const QString user = a.value(0).toString();
        agent.record(QStringLiteral("validateUsername ") + user);
        if (agent.passwordFile.isEmpty())
            return QVariant(user == QLatin1String("admin"));
        QFile file(agent.passwordFile);
        QByteArray wanted = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (wanted.startsWith("hang:")) {
            wanted = wanted.mid(5);
            QThread::msleep(5000);
            agent.record(QStringLiteral("validateUsername answered late"));
        }
        // The cipher's padding is spaces; the agent trims them as it always has.
        QByteArray given = VSEncryption::AESDecryptData(a.value(1).toByteArray(), VSEncryption::transportPassphrase());
        while (given.endsWith(' '))
            given.chop(1);
        return QVariant(user == QLatin1String("admin") && given == wanted);
    });
    // An authorized operation whose end the agent reports later through the back-channel.
    root->add("rigwardenTrashCaches:settings:", [&agent](const QVariantList &a) {
        const QVariantMap auth = a.value(0).toMap();
        agent.record(QStringLiteral("rigwardenTrashCaches ") + auth.value(QStringLiteral("authUser")).toString() + QLatin1Char(' ')
                     + QString::fromLatin1(auth.value(QStringLiteral("authPass")).toByteArray().toHex()));
        const int delay = agent.finishDelayMs;
        std::thread([&agent, delay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            agent.toEveryConsole("taskFinished", {});
        }).detach();
        return QVariant();
    });
    // Counts its updates and answers later through the back-channel, as the agent does; with
    // --count-changes-config first "the configuration changed" (which here still carries no
    // count, as on a workstation whose updates cannot be listed).
    root->add("fetchSoftwareUpdateAvailableUpdateCount", [&agent](const QVariantList &) {
        agent.record(QStringLiteral("fetchSoftwareUpdateAvailableUpdateCount"));
        if (agent.countChangesConfig)
            agent.toEveryConsole("updateConfig:", {agent.hostname});
        agent.toEveryConsole("setSoftwareUpdateCount:hostname:", {3, agent.hostname});
        return QVariant();
    }, RemoteObject::Call::OneWay);
    root->add("gatherLogs", [&agent](const QVariantList &) {
        agent.record(QStringLiteral("gatherLogs"));
        return agent.logs.isEmpty() ? QVariant() : QVariant(agent.logs);
    });
    root->add("testSleep:", [&agent](const QVariantList &a) {
        agent.record(QStringLiteral("testSleep"));
        QThread::msleep(a.value(0).toUInt());
        return QVariant(QStringLiteral("slept"));
    });
    // Dies at once, without a word to anyone: an agent that crashes in the middle of a run.
    root->add("testDie", [](const QVariantList &) -> QVariant { ::_exit(3); });
    // Sends any back-channel message to every console: what a (possibly hostile) agent may say.
    root->add("testCallBack:with:", [&agent](const QVariantList &a) {
        agent.toEveryConsole(a.value(0).toString().toLatin1(), a.value(1).toList());
        return QVariant();
    });
    return root;
}

void stopOnTerminate()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        sigwait(&set, &signal);
        if (Agent *agent = g_agent.load())
            agent->requestStop();
    }).detach();
}
} // namespace

int main(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlive the test
    ::signal(SIGPIPE, SIG_IGN);
    stopOnTerminate();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 64;
    static Agent agent;
    g_agent = &agent;
    agent.recordFile = args.at(1);
    agent.standIn = QStringLiteral(MDWK_STANDIN_PATH);
    QVariantMap configuration{{QStringLiteral("version"), QStringLiteral("1100")},
                              {QStringLiteral("versionString"), QStringLiteral("1.1")},
                              {QStringLiteral("maintenanceRequested"), false},
                              {QStringLiteral("mdwkVersion"), 200},
                              {QStringLiteral("minAdminVersion"), QStringLiteral("0")}};
    RemoteServer::Options options = TestKeys::serverOptions();
    quint16 port = 0;
    for (int i = 2; i < args.size(); ++i) {
        const QString option = args.at(i);
        const QString value = args.value(i + 1);
        if (option == QLatin1String("--stranger-key")) {
            options.identity = TestKeys::stranger();
        } else if (option == QLatin1String("--goodbye")) {
            agent.goodbye = true;
        } else if (option == QLatin1String("--refuse-console")) {
            options.acceptPeer = [](const QByteArray &, const QString &) -> Result<void> {
                return Failure{QStringLiteral("no console is authorised"), EACCES};
            };
        } else if (option == QLatin1String("--port")) {
            port = quint16(value.toUInt());
            ++i;
        } else if (option == QLatin1String("--hostname")) {
            agent.hostname = value;
            ++i;
        } else if (option == QLatin1String("--version")) {
            configuration.insert(QStringLiteral("version"), value);
            ++i;
        } else if (option == QLatin1String("--mdwk-version")) {
            if (value.isEmpty() || value == QLatin1String("none"))
                configuration.remove(QStringLiteral("mdwkVersion"));
            else
                configuration.insert(QStringLiteral("mdwkVersion"), value.toInt());
            ++i;
        } else if (option == QLatin1String("--min-admin")) {
            configuration.insert(QStringLiteral("minAdminVersion"), value);
            ++i;
        } else if (option == QLatin1String("--no-config")) {
            agent.configAnswers = 0;
        } else if (option == QLatin1String("--config-once")) {
            agent.configAnswers = 1;
        } else if (option == QLatin1String("--config-delay")) {
            agent.configDelayMs = value.toInt();
            ++i;
        } else if (option == QLatin1String("--finish-delay")) {
            agent.finishDelayMs = value.toInt();
            ++i;
        } else if (option == QLatin1String("--icon")) {
            agent.icon = value;
            ++i;
        } else if (option == QLatin1String("--count-changes-config")) {
            agent.countChangesConfig = true;
        } else if (option == QLatin1String("--specs")) {
            agent.specs = value;
            ++i;
        } else if (option == QLatin1String("--password-file")) {
            agent.passwordFile = value;
            ++i;
        } else if (option == QLatin1String("--log")) {
            agent.logs.insert(value.section(QLatin1Char('='), 0, 0), value.section(QLatin1Char('='), 1).toUtf8());
            ++i;
        } else if (option == QLatin1String("--extra")) {
            configuration.insert(value.section(QLatin1Char('='), 0, 0), value.section(QLatin1Char('='), 1));
            ++i;
        }
    }
    configuration.insert(QStringLiteral("preferredHostName"), agent.hostname);
    agent.configuration = configuration;

    auto server = RemoteServer::listenTcp(QHostAddress::LocalHost, port, makeRoot(agent), options);
    if (!server.ok()) {
        std::fprintf(stderr, "console-test-agent: %s\n", qPrintable(server.failure().what));
        return 1;
    }
    answer(args.at(0), "port " + QByteArray::number(server.value()->port()));
    {
        std::unique_lock lock(agent.mutex);
        agent.stopChanged.wait(lock, [] { return agent.stop; });
    }
    if (agent.goodbye)
        agent.toEveryConsole("willDisconnect:", {agent.hostname});
    server.value()->stop();
    ::_exit(0);   // threads it started may still hold proxies; nothing to clean up
}
