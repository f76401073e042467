/*
 * Gives a test process and its children the same console and workstation key pairs, and sets up
 * connections and servers to use them. The accessors for these two go through keys(), which loads
 * both once and publishes their folder in the environment, so it must first run before a child
 * starts. The key files under a root and the two peer checks are all derived from that pair of
 * identities.
 */
#include "testkeys.h"

#include "programkeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace TestKeys {
namespace {

struct Keys
{
    std::unique_ptr<QTemporaryDir> folder;   // only in the process that made them
    RemoteIdentityPtr console;
    RemoteIdentityPtr workstation;
};

// Ends the program on failure, so callers can use the returned identity without a check.
RemoteIdentityPtr loadOrDie(const QString &path)
{
    auto identity = RemoteIdentity::loadOrCreate(path);
    if (!identity) {
        std::fprintf(stderr, "test keys: %s\n", qPrintable(identity.errorText()));
        std::abort();
    }
    return identity.value();
}

const Keys &keys()
{
    static Keys keys;
    static std::once_flag once;
    std::call_once(once, [] {
        QString folder = qEnvironmentVariable("MDWK_TEST_KEYS");
        if (folder.isEmpty()) {
            keys.folder = std::make_unique<QTemporaryDir>();   // mode 0700
            folder = keys.folder->path();
            // Children inherit this and take the branch that loads the existing files; without it
            // each would make keys of its own and the peer checks would refuse them.
            qputenv("MDWK_TEST_KEYS", QFile::encodeName(folder));
        }
        keys.console = loadOrDie(folder + QStringLiteral("/console.key"));
        keys.workstation = loadOrDie(folder + QStringLiteral("/workstation.key"));
    });
    return keys;
}

void install(const QString &root, const QString &program, const RemoteIdentityPtr &identity)
{
    const QString path = ProgramKeys::keyFileIn(root + QStringLiteral("/Library"), program);
    QFile::remove(path);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // The permissions are narrowed while the file is still empty, so the private key is not
    // written to a file that others may open.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || file.write(identity->toPem()) < 0) {
        std::fprintf(stderr, "test keys: cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

} // namespace

RemoteIdentityPtr console()
{
    return keys().console;
}

RemoteIdentityPtr workstation()
{
    return keys().workstation;
}

// Makes a new pair on each call, so two strangers differ from each other as well.
RemoteIdentityPtr stranger()
{
    return RemoteIdentity::generate().value();
}

void installUnder(const QString &root)
{
    install(root, ProgramKeys::kConsole, console());
    install(root, ProgramKeys::kAgent, workstation());
}

QByteArray authorizedConsoles()
{
    return console()->publicKeyText(QStringLiteral("test console")).toUtf8();
}

RemoteConnection::Options connectionOptions(RemoteConnection::Options options)
{
    options.identity = console();
    // Replaces any identity and check the caller passed; the other options stay as given. The
    // expected key is copied into the lambda, which therefore does not depend on this function's
    // locals.
    options.checkPeer = [expected = workstation()->publicKey()](const QByteArray &key) -> Result<void> {
        if (key == expected)
            return {};
        return Failure{QStringLiteral("not the test workstation's key"), EKEYREJECTED};
    };
    return options;
}

RemoteServer::Options serverOptions(RemoteServer::Options options)
{
    options.identity = workstation();
    // The mirror of the check in connectionOptions: only the key decides, and the second argument
    // is ignored.
    options.acceptPeer = [expected = console()->publicKey()](const QByteArray &key, const QString &) -> Result<void> {
        if (key == expected)
            return {};
        return Failure{QStringLiteral("not the test console's key"), EACCES};
    };
    return options;
}

} // namespace TestKeys
