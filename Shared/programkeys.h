#pragma once

#include "remoteidentity.h"
#include "result.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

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
/// a change counts for the next connection. A refused key's fingerprint is logged once, and so
/// is each distinct problem with the setting. Thread-safe.
class ConsoleGate
{
public:
    /// Whether the console at `peer` with the raw public key `publicKey` is served.
    Result<void> accept(const QByteArray &publicKey, const QString &peer);

private:
    bool firstTime(QSet<QString> &seen, const QString &what);

    std::mutex m_mutex;              // guards the two sets
    QSet<QString> m_refusedLogged;   // fingerprints
    QSet<QString> m_problemsLogged;
};

} // namespace ProgramKeys
