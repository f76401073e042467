/*
 * Turns one start request into a posix_spawn call and gives back the child's process id, or a
 * Failure that carries the errno. Strings that C would cut short are refused first, then the
 * arguments and environment are copied into arrays that stay alive across the call. SpawnSetup
 * gathers the descriptor and folder steps, which the child carries out in the order they were
 * added. The first step that cannot be added ends the start before a process exists.
 */
#include "processstart.h"

#include <QString>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char **environ;

namespace ProcessStart {
namespace {

// The posix_spawn family returns its error number instead of setting errno, so the number is
// passed in.
Failure failureFor(int error)
{
    return Failure{QString::fromLocal8Bit(std::strerror(error)), error};
}

// A QByteArray knows its length, so this finds a NUL that a C function would take for the end.
bool holdsNul(const QByteArray &bytes)
{
    return bytes.contains('\0');
}

// Owns the spawn attributes and file actions for one start.
class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same actions and attributes twice.
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    // Only records what the child is to do and returns 0 or an error number; nothing is opened
    // here. Since 0, 1 and 2 are placed in that order, Stream::from(1) as the error stream follows
    // the output placed just before.
    int place(const Stream &stream, int target)
    {
        switch (stream.kind) {
        case Stream::Kind::Inherit:
            return 0;
        case Stream::Kind::Null:
            return posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                    target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        case Stream::Kind::Descriptor:
            return posix_spawn_file_actions_adddup2(&actions, stream.descriptor, target);
        case Stream::Kind::AppendToFile:
            return posix_spawn_file_actions_addopen(&actions, target, stream.path.constData(),
                                                    O_WRONLY | O_CREAT | O_APPEND, 0644);
        }
        return EINVAL;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

Result<pid_t> spawn(const QByteArray &program, const std::vector<QByteArray> &arguments, const Options &options)
{
    // A NUL would end an argument or entry where it stands and silently drop the rest.
    if (program.isEmpty() || holdsNul(program) || holdsNul(options.workingDirectory)
        || (options.programName && holdsNul(*options.programName)))
        return failureFor(EINVAL);
    for (const QByteArray &argument : arguments) {
        if (holdsNul(argument))
            return failureFor(EINVAL);
    }
    for (const Stream *stream : {&options.input, &options.output, &options.error}) {
        if (stream->kind == Stream::Kind::AppendToFile && (stream->path.isEmpty() || holdsNul(stream->path)))
            return failureFor(EINVAL);
    }

    // argv points into these copies, so they must outlive the posix_spawn call. Arguments {"a",
    // "b"} give argv {name, "a", "b", nullptr}.
    std::vector<QByteArray> argumentStorage;
    argumentStorage.reserve(arguments.size() + 1);
    argumentStorage.push_back(options.programName.value_or(program));
    argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (QByteArray &item : argumentStorage)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    // An environment that is given but empty leaves envp as {nullptr}: the program then starts
    // without variables and does not inherit ours.
    std::vector<QByteArray> environmentStorage;
    std::vector<char *> envp;
    if (options.environment) {
        environmentStorage = *options.environment;
        for (QByteArray &entry : environmentStorage) {
            if (holdsNul(entry))
                return failureFor(EINVAL);
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }

    SpawnSetup setup;
    // The streams are placed before everything from 3 up is closed, because their source
    // descriptors may lie there.
    int error = setup.place(options.input, STDIN_FILENO);
    if (error == 0)
        error = setup.place(options.output, STDOUT_FILENO);
    if (error == 0)
        error = setup.place(options.error, STDERR_FILENO);
    // Nothing of ours beyond 0-2 reaches the program, whether or not it was opened close-on-exec.
    if (error == 0)
        error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
    // Added after the streams: a relative AppendToFile path is still resolved in the caller's
    // folder.
    if (error == 0 && !options.workingDirectory.isEmpty())
        error = posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDirectory.constData());
    if (error != 0)
        return failureFor(error);

    // Every signal at its default and none blocked, whatever this process ignores or blocks.
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // A session leader already leads a new process group, so ownSession wins when both are set.
    if (options.ownSession) {
        flags |= POSIX_SPAWN_SETSID;
    } else if (options.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means the child's own process id.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setflags(&setup.attributes, flags);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &setup.actions, &setup.attributes, argv.data(),
                                      options.environment ? envp.data() : environ);
    if (spawned != 0)
        return failureFor(spawned);
    return pid;
}

} // namespace ProcessStart
