#pragma once

#include "remoteconnection.h"
#include "remoteidentity.h"
#include "remoteserver.h"

#include <QByteArray>
#include <QString>

/// The keys of the tests: one console key and one workstation key for a whole test process and
/// the processes it starts (every agent of a test is then the same workstation to a console, as
/// on one machine). They are made on first use in a private temporary folder named by
/// MDWK_TEST_KEYS, which child processes inherit and read. TempRoot installs them where the
/// programs look for their own keys and authorizes the console key for the agents.
namespace TestKeys {

RemoteIdentityPtr console();
RemoteIdentityPtr workstation();
/// A key pair nobody authorized or pinned.
RemoteIdentityPtr stranger();

/// Writes both key files into the Library folder under `root` (a home or a local root), where
/// the agent and the console look for theirs.
void installUnder(const QString &root);
/// The value of MDWK_AUTHORIZED_CONSOLES that lets the test console in.
QByteArray authorizedConsoles();

/// A test console's connection: the console key, and only the test workstation's key accepted.
RemoteConnection::Options connectionOptions(RemoteConnection::Options options = {});
/// A test server: the workstation key, serving only the test console's key.
RemoteServer::Options serverOptions(RemoteServer::Options options = {});

} // namespace TestKeys
