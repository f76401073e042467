#pragma once

#include <QString>

/// What the console may hand the maker's tools on a workstation's command line, checked alike by
/// the console (before it sends) and by the agent (before it runs the tool). Plain functions;
/// thread-safe.
namespace ToolArguments {

/// Whether `name` may name a Settlewise backup: not empty, not "." or "..", not starting with "."
/// (hidden, or climbing out) or "-" (read as an option), and without "/", NUL or any other
/// control character. The tool makes the backup under this name inside its backup folder.
bool isPlainBackupName(const QString &name);

/// Whether `keys` is a Settlewise key list as the console's preference table makes it: empty, or
/// keys of ASCII letters joined with "," (no empty key, so nothing that starts with "-").
bool isPreferenceKeyList(const QString &keys);

} // namespace ToolArguments
