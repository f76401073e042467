#pragma once

#include <QList>
#include <QString>
#include <QStringList>

/// One network interface of this machine as the kernel reports it.
struct NetworkInterfaceFacts
{
    QString name;              // the kernel's name ("eth0", "wlan0"): the BSD-style name
    QString displayName;       // "Ethernet", "Wi-Fi", or the kernel's name for other kinds
    QString hardwareAddress;   // lower case, "aa:bb:cc:dd:ee:ff"; empty when the interface has none
    QStringList ipv4Addresses; // dotted form
    QStringList ipv4Netmasks;  // one per IPv4 address, same order
    QStringList ipv6Addresses;
    bool isUp = false;
    bool isLoopback = false;
};

/// Facts about this machine, read afresh on every call from /proc, /sys, uname, sysinfo and the
/// kernel's interface list. No state; thread-safe; never blocks on anything but local files.
/// A fact that cannot be read is empty (texts) or 0 (numbers): callers pick their stand-by value.
namespace SystemFacts {

/// The machine's model: the firmware's product name (DMI), e.g. "ThinkPad T14 Gen 3".
QString machineModel();
/// The firmware's serial number. The kernel lets only root read it; empty for everyone else.
QString machineSerial();

/// The distribution's name and version from os-release: "Debian GNU/Linux", "12", and the
/// one-line form "Debian GNU/Linux 12 (bookworm)".
QString osName();
QString osVersion();
QString osPrettyName();
/// The kernel's release ("6.1.0-18-amd64") and build text ("#1 SMP PREEMPT_DYNAMIC ...").
QString kernelRelease();
QString kernelBuild();
/// The processor architecture uname reports ("x86_64", "aarch64").
QString architecture();
bool isX86();

/// Processors online, the processor's model name and its highest clock in whole MHz.
int processorCount();
QString processorType();
int processorSpeedMHz();
/// Physical memory in bytes.
qint64 physicalMemory();

/// The host name without domain ("studio-3"), its link-local multicast DNS name
/// ("studio-3.local"), and every name this host answers to, the mDNS name first.
QString hostName();
QString localHostName();
QStringList hostNames();

/// The login name of the user this process runs as (effective user).
QString userName();
/// That user's full name from the password database (its comment field up to the first ","),
/// or the login name when there is none.
QString userFullName();

/// Every interface the kernel knows, loopback included, in the kernel's order.
QList<NetworkInterfaceFacts> networkInterfaces();

/// Parsers behind the facts above, for text in the form of /etc/os-release and /proc/cpuinfo.
QString osReleaseValue(const QString &osReleaseText, const QString &key);
QString cpuInfoValue(const QString &cpuInfoText, const QString &key);

} // namespace SystemFacts
