#pragma once

#include "result.h"

#include <QByteArray>

#include <optional>
#include <vector>

#include <sys/types.h>

/// The one way our programs start another program: directly (no shell) through posix_spawn, with
/// default signal dispositions, an empty signal mask and no descriptor beyond 0-2. What differs
/// between callers (where 0-2 come from, the folder, a process group or session of its own, the
/// environment) is chosen here; the rest cannot be. ChildProcess starts through this; a program
/// that must hold the bare process id (the launch supervisor, the root helper) calls it itself.
namespace ProcessStart {

/// Where one of the descriptors 0-2 of the child comes from.
struct Stream
{
    enum class Kind { Inherit, Null, Descriptor, AppendToFile };
    Kind kind = Kind::Inherit;
    int descriptor = -1;   // Descriptor: ours, duplicated onto the child's
    QByteArray path;       // AppendToFile: created (0644) when missing

    static Stream inherit() { return {}; }
    static Stream null() { return {Kind::Null, -1, {}}; }
    static Stream from(int fd) { return {Kind::Descriptor, fd, {}}; }
    static Stream appendTo(const QByteArray &path) { return {Kind::AppendToFile, -1, path}; }
};

struct Options
{
    Stream input;
    Stream output;
    Stream error;
    QByteArray workingDirectory;   // empty: the caller's
    bool ownProcessGroup = false;  // the child leads a new process group (its id is the child's)
    bool ownSession = false;       // the child leads a new session, without a controlling terminal
    /// What the program sees as its own name (argv[0]); nullopt: the program's path.
    std::optional<QByteArray> programName;
    /// "NAME=value" entries; nullopt: the caller's environment as it is at the start.
    std::optional<std::vector<QByteArray>> environment;
};

/// Starts `program` with `arguments` (they follow argv[0], see Options::programName). Gives
/// the child's process id; the caller waits for it. A failure carries the errno (ENOENT, EACCES,
/// EINVAL for an argument or entry that holds a NUL byte, ...).
Result<pid_t> spawn(const QByteArray &program, const std::vector<QByteArray> &arguments, const Options &options);

} // namespace ProcessStart
