/*
 * Locates a program's key file and decides which consoles may connect. ConsoleGate::accept() reads
 * the authorized keys afresh, logs problems with the setting, and compares the peer's key with the
 * list. A refusal goes through noteRefusal(), which either writes a line or adds to the counts
 * that writeSummary() reports later. The sets and counts are shared between connections under
 * m_mutex, which is not held while the setting is read.
 */
#include "programkeys.h"

#include "machinesettings.h"
#include "vslocalpaths.h"
#include "vslog.h"

#include <QSysInfo>

#include <cerrno>

#include <unistd.h>

namespace ProgramKeys {
namespace {
// Remembered texts past this many are forgotten together: one peer making up key after key
// must not grow the agent without bound.
constexpr qsizetype kRememberedTexts = 1024;
} // namespace

QString keyFileIn(const QString &libraryFolder, const QString &program)
{
    return libraryFolder + QStringLiteral("/Application Support/Vellastone/Keys/") + program + QStringLiteral(".key");
}

QString keyFile(const QString &program)
{
    return keyFileIn(VSLocalPaths::libraryDirectory(::geteuid() != 0), program);
}

Result<RemoteIdentityPtr> load(const QString &program)
{
    return RemoteIdentity::loadOrCreate(keyFile(program));
}

QString keyComment()
{
    return VSLocalPaths::username() + QLatin1Char('@') + QSysInfo::machineHostName();
}

Result<AuthorizedKeys> authorizedConsoles()
{
    const auto entries = MachineSettings::list(QStringLiteral("AuthorizedConsoles"), "MDWK_AUTHORIZED_CONSOLES");
    if (!entries)
        return entries.failure();
    AuthorizedKeys authorized;
    for (const QString &entry : entries.value()) {
        if (const auto key = RemoteIdentity::publicKeyFromText(entry))
            authorized.keys << *key;
        else
            authorized.unreadable << entry;
    }
    return authorized;
}

ConsoleGate::ConsoleGate(std::chrono::milliseconds summaryInterval)
    : m_interval(summaryInterval), m_intervalStart(Clock::now())
{
}

// Reports the refusals still counted, which no later refusal would bring out.
ConsoleGate::~ConsoleGate()
{
    std::scoped_lock lock(m_mutex);
    writeSummary();
}

// Takes m_mutex itself, so it must not be called with the mutex held; noteRefusal() has its own
// lambda for that reason. After the set is cleared at 1024 texts, an old text counts as new and is
// logged again.
bool ConsoleGate::firstTime(QSet<QString> &seen, const QString &what)
{
    std::scoped_lock lock(m_mutex);
    if (seen.contains(what))
        return false;
    if (seen.size() >= kRememberedTexts)
        seen.clear();
    seen.insert(what);
    return true;
}

// Resets the counts even when there is nothing to report, because the allowance of lines must be
// renewed too. The remembered keys and addresses stay, so a peer logged in an earlier interval
// gets no second line for the new one.
void ConsoleGate::writeSummary()
{
    if (m_unlogged > 0) {
        VSLog::appendLog(QStringLiteral("Refused %@ more connections of consoles whose keys are not authorized "
                                        "(from %@ addresses) in the last %@ s"),
                         m_unlogged, qint64(m_unloggedAddresses.size()),
                         qint64(std::chrono::duration_cast<std::chrono::seconds>(m_interval).count()));
    }
    m_unlogged = 0;
    m_unloggedAddresses.clear();
    m_linesThisInterval = 0;
}

void ConsoleGate::noteRefusal(const QString &fingerprint, const QString &peer)
{
    // The address without its port: one peer's connections come from ever new ports.
    const qsizetype colon = peer.lastIndexOf(QLatin1Char(':'));
    // "host:51234" becomes "host"; a peer without a colon is kept whole.
    const QString address = colon > 0 ? peer.left(colon) : peer;
    std::scoped_lock lock(m_mutex);
    const auto now = Clock::now();
    // No timer runs: the interval ends with the first refusal after its time is up, which then
    // counts toward the new one.
    if (now - m_intervalStart >= m_interval) {
        writeSummary();
        m_intervalStart = now;
    }
    auto remember = [](QSet<QString> &seen, const QString &what) {
        if (seen.contains(what))
            return false;
        if (seen.size() >= kRememberedTexts)
            seen.clear();
        seen.insert(what);
        return true;
    };
    // Both are evaluated before the test below, since a short-circuit would leave the address
    // unremembered whenever the key is new.
    const bool newKey = remember(m_refusedLogged, fingerprint);
    const bool newAddress = remember(m_addressesLogged, address);
    // A known key from a new address still earns a line. With 5 lines allowed, the sixth new key
    // of an interval is only counted.
    if ((newKey || newAddress) && m_linesThisInterval < kRefusalLinesPerInterval) {
        ++m_linesThisInterval;
        VSLog::appendLog(QStringLiteral("Refused a console whose key is not authorized: %@ (from %@)"), fingerprint, peer);
        return;
    }
    ++m_unlogged;
    // The number of addresses in the summary stops at 1024, while the count of refusals goes on.
    if (m_unloggedAddresses.size() < kRememberedTexts)
        m_unloggedAddresses.insert(address);
}

Result<void> ConsoleGate::accept(const QByteArray &publicKey, const QString &peer)
{
    const QString fingerprint = RemoteIdentity::fingerprintOf(publicKey);
    const auto authorized = authorizedConsoles();
    // An unreadable setting refuses everyone. The details go to the log, and the returned failure
    // has only a general text.
    if (!authorized) {
        if (firstTime(m_problemsLogged, authorized.errorText()))
            VSLog::appendLog(QStringLiteral("Unable to read the authorized consoles: %@"), authorized.errorText());
        return Failure{QStringLiteral("the authorized consoles cannot be read"), EACCES};
    }
    // Runs before the key is compared, so bad entries are logged even when the console is then
    // accepted.
    for (const QString &entry : authorized->unreadable) {
        if (firstTime(m_problemsLogged, entry))
            VSLog::appendLog(QStringLiteral("An entry of the authorized consoles is not a key: %@"), entry);
    }
    if (authorized->keys.contains(publicKey))
        return {};
    noteRefusal(fingerprint, peer);
    return Failure{QStringLiteral("the console's key %1 is not authorized").arg(fingerprint), EACCES};
}

} // namespace ProgramKeys
