#pragma once

#include <QByteArray>

/// How the console sends the agents' operations: the ones an agent serves one-way go without
/// waiting for an answer, all others as two-way calls whose answer the caller may drop.
namespace AgentOperations {
/// Whether the agent serves `selector` one-way (its protocol's one-way operations and the
/// one-way operations reached by name).
bool isOneWay(const QByteArray &selector);
} // namespace AgentOperations
