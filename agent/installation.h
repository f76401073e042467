#pragma once

#include "result.h"

/// The installation step of the agent ("-setup", run as root by the installer) and the clean-up
/// of leftover installer images at every start. Blocking; the process's main thread.
namespace Installation {

/// Writes the launch job (root's, straight into its folder).
void setupClient();
/// Makes the root helper beside the agent set-user-id root, when only root can change it and
/// its folder. False, logged, when it cannot.
bool installRootHelper();
/// Switches this process for good to the console user (logind, else SUDO_UID), with that
/// user's environment, and checks the switch. False, with the reason, when it cannot.
Result<void> switchToConsoleUser();
/// Reloads the launch job with launchctl (unload, 3 s, load).
void runClient();
/// Detaches the client's leftover installer images under the Volumes folder.
void cleanupMountedDisks();

} // namespace Installation
