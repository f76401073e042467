#pragma once

#include "remoteidentity.h"
#include "result.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <mutex>

/// The key pairs with which the console and the agent prove themselves on the network, and the
/// agent's list of the consoles it serves.
///
/// A program's key pair is made at its first start and kept in
/// "Library/Application Support/Vellastone/Keys/<program>.key" of its user (of the local domain
/// for a process running as root), readable by its owner only.
namespace ProgramKeys {

inline const QString kAgent = QStringLiteral("MDWKNetClient");
inline const QString kConsole = QStringLiteral("Mendwick Network Admin");

/// The key file of `program` under the Library folder `libraryFolder`.
QString keyFileIn(const QString &libraryFolder, const QString &program);
/// The key file of `program` for this process (user domain, or local domain as root).
QString keyFile(const QString &program);
/// The key pair of `program`, made and stored when there is none yet. Blocks on the file.
Result<RemoteIdentityPtr> load(const QString &program);
/// "user@host", the comment after a key this process prints.
QString keyComment();

/// The public keys of the consoles this workstation serves: the machine setting
/// "AuthorizedConsoles" (environment MDWK_AUTHORIZED_CONSOLES), entries in the form
/// RemoteIdentity::publicKeyText() makes. Entries that are not keys land in `unreadable`.
/// A settings file that cannot be read is a failure (never an empty list taken for granted).
struct AuthorizedKeys
{
    QList<QByteArray> keys;
    QStringList unreadable;
};
Result<AuthorizedKeys> authorizedConsoles();

/// The agent's rule for the consoles that connect: the setting is read at every handshake, so
/// a change counts for the next connection. Each distinct problem with the setting is logged
/// once. Refusals are summarised, so that peers refused by the thousand cannot push the log's
/// history out of its generations: the first refusal of each key and of each address gets a
/// line of its own, at most kRefusalLinesPerInterval in an interval; the rest are counted, and
/// the count is logged with the first refusal after the interval (or when the gate goes).
/// Thread-safe.
class ConsoleGate
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRefusalLinesPerInterval = 5;

    explicit ConsoleGate(std::chrono::milliseconds summaryInterval = std::chrono::minutes(1));
    ~ConsoleGate();
    ConsoleGate(const ConsoleGate &) = delete;
    ConsoleGate &operator=(const ConsoleGate &) = delete;

    /// Whether the console at `peer` ("address:port") with the raw public key `publicKey` is served.
    Result<void> accept(const QByteArray &publicKey, const QString &peer);

private:
    bool firstTime(QSet<QString> &seen, const QString &what);
    void noteRefusal(const QString &fingerprint, const QString &peer);
    void writeSummary();   // m_mutex held

    const std::chrono::milliseconds m_interval;
    std::mutex m_mutex;              // guards what follows
    QSet<QString> m_refusedLogged;   // fingerprints
    QSet<QString> m_addressesLogged;
    QSet<QString> m_problemsLogged;
    Clock::time_point m_intervalStart;
    int m_linesThisInterval = 0;
    qint64 m_unlogged = 0;                 // refusals of this interval without a line
    QSet<QString> m_unloggedAddresses;     // their addresses (bounded)
};

} // namespace ProgramKeys
