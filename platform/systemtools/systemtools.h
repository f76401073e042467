#pragma once

#include <QString>

/// Where the system tools live. The programs run Mac tools by name ("ditto", "hdiutil",
/// "system_profiler", "launchctl", ...); Linux has some with the same contract (cp, mv, rm,
/// mkdir, chown, chmod, killall, touch) and lacks the others, for which our own builds are
/// installed beside the programs. Thread-safe.
namespace SystemTools {

/// The folder of our own builds of the tools: $MDWK_TOOLS_DIR when set, else the running
/// program's own folder (the programs and those tools are installed side by side).
QString ownToolsFolder();

/// The absolute path of the tool `name`: our own build when one is installed, else the first of
/// /bin, /usr/bin, /sbin and /usr/sbin that holds an executable of that name. Empty when there is
/// none. `name` is a bare file name; anything with a "/" is refused (empty result).
QString path(const QString &name);

} // namespace SystemTools
