#include "privatenetwork.h"

#include "childprocess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include <sched.h>

using namespace std::chrono_literals;

namespace PrivateNetwork {

namespace {

struct State
{
    std::mutex mutex;
    std::optional<Result<void>> entered;
    bool ipv6 = false;
};

State &state()
{
    static State s;
    return s;
}

QString ipTool()
{
    return QStandardPaths::findExecutable(QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

/// Runs `ip -batch` with `commands`, one a line.
Result<void> runIp(const QStringList &commands)
{
    const QString ip = ipTool();
    if (ip.isEmpty())
        return Failure{QStringLiteral("the ip tool (iproute2) is not installed")};
    QTemporaryDir folder;
    const QString batch = folder.filePath(QStringLiteral("commands"));
    QFile file(batch);
    if (!file.open(QIODevice::WriteOnly) || file.write(commands.join(u'\n').toUtf8() + '\n') < 0)
        return Failure{QStringLiteral("cannot write %1").arg(batch)};
    file.close();
    auto child = ChildProcess::start(ip, {QStringLiteral("-batch"), batch}, ChildProcess::Output::Capture,
                                     ChildProcess::Input::ClosedPipe);
    if (!child)
        return child.failure();
    const ChildProcess::Outcome outcome = child.value()->wait(60s);
    if (outcome.signalled || outcome.status != 0)
        return Failure{QStringLiteral("ip -batch failed: %1").arg(QString::fromLocal8Bit(outcome.standardError))};
    return {};
}

} // namespace

Result<void> enter()
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    if (s.entered)
        return *s.entered;
    if (::unshare(CLONE_NEWNET) != 0) {
        s.entered = Failure{QStringLiteral("no network namespace of our own: %1").arg(QString::fromLocal8Bit(std::strerror(errno))),
                            errno};
        return *s.entered;
    }
    s.entered = runIp({QStringLiteral("link set lo up")});
    s.ipv6 = s.entered->ok() && QDir(QStringLiteral("/proc/sys/net/ipv6")).exists()
             && QFile::exists(QStringLiteral("/proc/sys/net/ipv6/conf/lo"));
    return *s.entered;
}

bool entered()
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    return s.entered && s.entered->ok();
}

bool hasIPv6()
{
    State &s = state();
    std::scoped_lock lock(s.mutex);
    return s.entered && s.entered->ok() && s.ipv6;
}

Result<void> addAddresses(const QList<QHostAddress> &addresses)
{
    if (!entered())
        return Failure{QStringLiteral("not in a network namespace of our own")};
    QStringList commands;
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            commands << QStringLiteral("address replace %1/128 dev lo nodad").arg(address.toString());
        else
            commands << QStringLiteral("address replace %1/32 dev lo").arg(address.toString());
    }
    return commands.isEmpty() ? Result<void>() : runIp(commands);
}

QHostAddress ipv6Address(int group, int index)
{
    return QHostAddress(QStringLiteral("fd00:6d77:%1::%2").arg(group, 0, 16).arg(index + 1, 0, 16));
}

void Environment::SetUp()
{
    if (const Result<void> done = enter(); !done)
        std::fprintf(stderr, "PrivateNetwork: %s; the tests that need it skip\n", qPrintable(done.errorText()));
}

} // namespace PrivateNetwork
