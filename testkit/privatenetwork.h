#pragma once

#include "result.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QList>
#include <QString>

/// A network namespace of the test program's own, for tests that need many source addresses of
/// their own: loopback up, with all of 127.0.0.0/8 as always and IPv6 addresses added on request
/// (each a /128 on loopback, so that a connection to one has it as its source too). Nothing the
/// test does there meets the machine's network or the other tests.
///
/// enter() moves the calling thread, and every thread and child it starts afterwards, into the
/// namespace: call it on the main thread before anything opens a socket or starts a thread that
/// does (a GoogleTest environment's SetUp, as PrivateNetwork::Environment does). Needs root.
namespace PrivateNetwork {

/// Idempotent; the failure says why there is none (not root, no namespaces), and tests that need
/// one skip with it.
Result<void> enter();
/// Whether enter() succeeded.
bool entered();
/// Whether the namespace has IPv6 (the kernel has it and loopback took ::1).
bool hasIPv6();
/// Adds `addresses` to loopback, usable at once.
Result<void> addAddresses(const QList<QHostAddress> &addresses);

/// The address `index` (from 0) in the /64 numbered `group` of a prefix of the tests' own
/// (fd00:6d77:<group>::/64): fd00:6d77:<group>::<index + 1>.
QHostAddress ipv6Address(int group, int index);

/// Enters the namespace before the first test; a failure is kept for the tests to skip on.
class Environment : public ::testing::Environment
{
public:
    void SetUp() override;
};

} // namespace PrivateNetwork
