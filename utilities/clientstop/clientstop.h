#pragma once

#include <chrono>

/// Stops the workstation agent (MDWKNetClient) of one user: the console user when the tool runs
/// as root (it becomes that user first, each identity change checked, and does nothing when one
/// fails), else the caller's own agents. Agents are found by their user and their executable's
/// name and asked to quit (SIGTERM); other users' programs are never signalled.
namespace ClientStop {

/// Does the stop and waits at most `wait` for the agents to end; those still running then are
/// killed (SIGKILL). Logs what it did; never throws.
/// Process-wide (it may change the process's user): call it from the program's main thread
/// before any other thread starts.
void stopAgents(std::chrono::milliseconds wait = std::chrono::seconds(5));

} // namespace ClientStop
