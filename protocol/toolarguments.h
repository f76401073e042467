#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

/// Values that arrive from a console and become arguments of one of the maker's tools, checked
/// alike by the console (before it sends) and by the agent (before it runs the tool). Every value
/// that reaches a tool's command line is checked here first, so that none can be taken by the
/// tool as one of its options, name a file outside the place it belongs, or break the tool's
/// input into lines. Plain functions; thread-safe.
///
/// The check succeeds when a value may be passed, and otherwise fails saying why (for the log).
namespace ToolArguments {

enum class Kind {
    /// An identifier: a task id, a bundle id, a tool's task name, a preference key. Letters,
    /// digits, ".", "_", "-", "+" and ":"; begins with a letter, a digit or "_"; no "..".
    Identifier,
    /// One file name inside a folder the agent chooses: no "/", not "." or "..", does not begin
    /// with "-"; anything else printable, spaces included.
    FileName,
    /// A free value (a number, a folder typed by the user, a text the tool reads): does not begin
    /// with "-" and holds no line break or NUL.
    Value,
};

/// Whether `value` may be passed as an argument of `kind`; the failure says why not.
Result<void> check(const QString &value, Kind kind);
/// Whether every one of `values` may go; the failure is the first refused one's (the value named).
Result<void> check(const QStringList &values, Kind kind);
/// Whether `value` is one of `allowed` (a fixed table: compared exactly); the failure says why not.
Result<void> checkOneOf(const QString &value, const QStringList &allowed);

/// Whether `name` may name a Settlewise backup: not empty, not "." or "..", not starting with "."
/// (hidden, or climbing out) or "-" (read as an option), and without "/", NUL or any other
/// control character. The tool makes the backup under this name inside its backup folder.
bool isPlainBackupName(const QString &name);

/// Whether `keys` is a Settlewise key list as the console's preference table makes it: empty, or
/// keys of ASCII letters joined with "," (no empty key, so nothing that starts with "-").
bool isPreferenceKeyList(const QString &keys);

/// Shorthands.
inline bool isAllowed(const QString &value, Kind kind) { return check(value, kind).ok(); }
inline bool isAllowed(const QStringList &values, Kind kind) { return check(values, kind).ok(); }

} // namespace ToolArguments
