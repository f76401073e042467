/*
 * Gathers facts about the machine, its system, user and network from small kernel files, system
 * calls and Qt. Text files go through readSmallFile() and then a pure parser such as
 * osReleaseValue() or cpuInfoValue(), which take the text as an argument and touch no files.
 * Failures are not reported as errors: a fact that cannot be read falls back to a less exact
 * source, and in the end to empty text or 0. Nothing read from the system is cached, so each call
 * looks again.
 */
#include "systemfacts.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSysInfo>

#include <pwd.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace SystemFacts {
namespace {

// Small kernel and firmware files only; a huge or endless file is never read whole.
QString readSmallFile(const QString &path, qint64 limit = 256 * 1024)
{
    QFile file(path);
    // An unreadable file and an empty one look the same to callers, which is what their fallbacks
    // test for.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(limit));
}

QString firmwareValue(const char *name)
{
    const QString value = readSmallFile(QLatin1String("/sys/class/dmi/id/") + QLatin1String(name)).trimmed();
    // Firmware that leaves the field unset fills it with one of these.
    static const QStringList placeholders = {
        QStringLiteral("To Be Filled By O.E.M."), QStringLiteral("To be filled by O.E.M."),
        QStringLiteral("Default string"), QStringLiteral("System Product Name"),
        QStringLiteral("System Serial Number"), QStringLiteral("Not Specified"), QStringLiteral("None"),
        QStringLiteral("0")};
    return placeholders.contains(value) ? QString() : value;
}

utsname unameOf()
{
    utsname names{};
    // On failure the zeroed structure makes each field an empty C string, so the callers can
    // convert it unchecked.
    if (::uname(&names) != 0)
        return utsname{};
    return names;
}

QString unquoteOsReleaseValue(const QString &raw)
{
    // A lone quote character is not a pair and is returned as it stands.
    if (raw.size() < 2)
        return raw;
    const QChar quote = raw.front();
    if ((quote != u'"' && quote != u'\'') || raw.back() != quote)
        return raw;
    const QString inner = raw.mid(1, raw.size() - 2);
    // Single quotes keep backslashes literally, as in a shell; only double quotes go through the
    // loop, where "a\$b" becomes a$b.
    if (quote == u'\'')
        return inner;
    QString value;
    for (qsizetype i = 0; i < inner.size(); ++i) {
        // Skips the backslash and takes the next character as it is, so "\\" gives one backslash.
        // A backslash at the very end has nothing to escape and is kept.
        if (inner[i] == u'\\' && i + 1 < inner.size())
            ++i;
        value += inner[i];
    }
    return value;
}

} // namespace

QString osReleaseValue(const QString &osReleaseText, const QString &key)
{
    for (const QString &line : osReleaseText.split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'#'))
            continue;
        // The line is split at its first "=", so a value may contain more of them. The key is
        // compared whole: "VERSION" does not match a "VERSION_ID" line.
        const qsizetype equals = trimmed.indexOf(u'=');
        if (equals <= 0 || trimmed.left(equals) != key)
            continue;
        return unquoteOsReleaseValue(trimmed.mid(equals + 1).trimmed());
    }
    return {};
}

QString cpuInfoValue(const QString &cpuInfoText, const QString &key)
{
    for (const QString &line : cpuInfoText.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        // Keys are padded with tabs before the colon, hence the trim. The first match ends the
        // search, so a key repeated for each processor gives the value of the first one.
        if (colon <= 0 || line.left(colon).trimmed() != key)
            continue;
        return line.mid(colon + 1).trimmed();
    }
    return {};
}

QString machineModel()
{
    QString model = firmwareValue("product_name");
    // Boards without DMI firmware, as is common on ARM, describe themselves in the device tree.
    // Its strings end in a NUL byte, which trimmed() would leave in place.
    if (model.isEmpty())
        model = readSmallFile(QStringLiteral("/proc/device-tree/model")).remove(QChar(0)).trimmed();
    return model;
}

QString machineSerial()
{
    // The kernel by default lets only root read this file, so an ordinary user gets empty text.
    return firmwareValue("product_serial");
}

namespace {
QString osRelease()
{
    QString text = readSmallFile(QStringLiteral("/etc/os-release"));
    // The file in /etc takes precedence; the one in /usr/lib is the vendor's copy.
    if (text.isEmpty())
        text = readSmallFile(QStringLiteral("/usr/lib/os-release"));
    return text;
}
} // namespace

QString osName()
{
    const QString name = osReleaseValue(osRelease(), QStringLiteral("NAME"));
    return name.isEmpty() ? QStringLiteral("Linux") : name;
}

QString osVersion()
{
    return osReleaseValue(osRelease(), QStringLiteral("VERSION_ID"));
}

QString osPrettyName()
{
    const QString pretty = osReleaseValue(osRelease(), QStringLiteral("PRETTY_NAME"));
    return pretty.isEmpty() ? osName() : pretty;
}

QString kernelRelease()
{
    return QString::fromUtf8(unameOf().release);
}

QString kernelBuild()
{
    return QString::fromUtf8(unameOf().version);
}

QString architecture()
{
    return QString::fromUtf8(unameOf().machine);
}

bool isX86()
{
    // Anchored at both ends: "x86_64" and "i386" to "i686" match, "aarch64" does not.
    static const QRegularExpression x86(QStringLiteral("^(x86_64|i[3-6]86)$"));
    return x86.match(architecture()).hasMatch();
}

int processorCount()
{
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 0;
}

QString processorType()
{
    const QString info = readSmallFile(QStringLiteral("/proc/cpuinfo"), 4 * 1024 * 1024);
    // The key names differ between architectures; the first one with a value wins. The comparison
    // is case-sensitive, so "Processor" does not pick up the "processor : 0" index lines.
    for (const char *key : {"model name", "Model", "Hardware", "cpu", "Processor"}) {
        const QString value = cpuInfoValue(info, QLatin1String(key));
        if (!value.isEmpty())
            return value;
    }
    return architecture();
}

int processorSpeedMHz()
{
    bool ok = false;
    const qint64 kHz = readSmallFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
                           .trimmed().toLongLong(&ok);
    // The file counts in kHz: 3600000 gives 3600. Virtual machines often lack it, and then the
    // current clock from /proc/cpuinfo is used, where 2893.202 is cut to 2893.
    if (ok && kHz > 0)
        return int(kHz / 1000);
    const double mhz = cpuInfoValue(readSmallFile(QStringLiteral("/proc/cpuinfo"), 4 * 1024 * 1024),
                                    QStringLiteral("cpu MHz")).toDouble(&ok);
    return ok && mhz > 0 ? int(mhz) : 0;
}

qint64 physicalMemory()
{
    struct sysinfo info{};
    if (::sysinfo(&info) != 0)
        return 0;
    // totalram counts blocks of mem_unit bytes: 4194304 blocks of 4096 give 17179869184 bytes.
    // Both factors are widened first so that the product does not overflow where long has 32 bits.
    return qint64(info.totalram) * qint64(info.mem_unit ? info.mem_unit : 1);
}

QString hostName()
{
    return QSysInfo::machineHostName().section(u'.', 0, 0);
}

QString localHostName()
{
    const QString name = hostName();
    return name.isEmpty() ? QString() : name + QStringLiteral(".local");
}

QStringList hostNames()
{
    QStringList names;
    // The order is kept and duplicates are dropped: a host "box.lan" gives "box.local", "box.lan",
    // "box", while a plain "box" gives "box.local", "box".
    for (const QString &name : {localHostName(), QSysInfo::machineHostName(), hostName()}) {
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

QString userName()
{
    // The entry lies in storage that the next getpwuid() call may overwrite, so the name is copied
    // at once. A user id without an entry is returned as digits, such as "1000".
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(::geteuid());
}

QString userFullName()
{
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_gecos) {
        // The field holds comma-separated parts, of which the first is the full name: "Full
        // Name,Room 12" gives "Full Name".
        const QString full = QString::fromLocal8Bit(entry->pw_gecos).section(u',', 0, 0).trimmed();
        if (!full.isEmpty())
            return full;
    }
    return userName();
}

QList<NetworkInterfaceFacts> networkInterfaces()
{
    QList<NetworkInterfaceFacts> list;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceFacts facts;
        facts.name = interface.name();
        facts.isUp = interface.flags().testFlag(QNetworkInterface::IsUp);
        facts.isLoopback = interface.flags().testFlag(QNetworkInterface::IsLoopBack);
        const QString sysFolder = QStringLiteral("/sys/class/net/") + facts.name;
        // The order decides: a wireless interface can present itself as Ethernet, so the Wi-Fi
        // tests have to come before the Ethernet one.
        if (facts.isLoopback)
            facts.displayName = QStringLiteral("Loopback");
        else if (QFileInfo::exists(sysFolder + QStringLiteral("/wireless"))
                 || QFileInfo::exists(sysFolder + QStringLiteral("/phy80211"))
                 || interface.type() == QNetworkInterface::Wifi)
            facts.displayName = QStringLiteral("Wi-Fi");
        else if (interface.type() == QNetworkInterface::Ethernet)
            facts.displayName = QStringLiteral("Ethernet");
        else
            facts.displayName = facts.name;
        const QString hardware = interface.hardwareAddress().toLower();
        if (!facts.isLoopback && !hardware.isEmpty() && hardware != QLatin1String("00:00:00:00:00:00"))
            facts.hardwareAddress = hardware;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                // Address and netmask are added together, so equal indexes in the two lists belong
                // to each other.
                facts.ipv4Addresses << address.toString();
                facts.ipv4Netmasks << entry.netmask().toString();
            } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
                facts.ipv6Addresses << address.toString();
            }
        }
        list << facts;
    }
    return list;
}

} // namespace SystemFacts
