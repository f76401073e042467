#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>

class ChildProcess;

/// A time-out in seconds; only whole seconds count (2.9 s acts as 2 s).
using Seconds = std::chrono::duration<double>;

/// The child of a call with a `task` argument, handed out just before its launch. Valid only
/// while that call runs; afterwards it reports "not running" and ignores terminate(). Any thread.
class VSTaskHandle
{
public:
    bool isRunning() const;
    /// Sends the child SIGTERM.
    void terminate();

private:
    friend void attachTaskHandle(VSTaskHandle *handle, ChildProcess *child);

    mutable std::mutex m_mutex;
    ChildProcess *m_child = nullptr;   // not owned: the running call owns it and detaches first
};

enum class TextEncoding { ASCII = 1, UTF8 = 4 };

/// Runs a tool as a child process in one of four manners: wait for its exit status, wait for its
/// output, wait only for its end, or start it and return. No shell is involved: each argument
/// reaches the tool unchanged. Every form first refuses a path that is not an executable file
/// ("Error: <path> is not executable") and returns its failure value.
///
/// Waiting forms block the calling thread (any thread, the main one included). A time-out ends
/// the tool with SIGTERM and, when it ignores that, SIGKILL a few seconds later; the call then
/// returns what the tool gave. Output forms read both pipes at once, so a tool that floods either
/// never hangs, and give the tool an empty standard input. Tools inherit no descriptor of the
/// caller beyond standard input, output and error.
class VSTask
{
public:
    /// Exit status, or the signal number of a tool ended by a signal; -1 when refused.
    static int terminationCodeFromTask(const QString &path, const QStringList &arguments);
    static int terminationCodeFromTask(const QString &path, const QStringList &arguments, Seconds timeout);
    static int terminationCodeFromTask(const QString &path, const QStringList &arguments, VSTaskHandle *task);

    /// Standard error when not empty, else standard output (may be empty); null when refused.
    static QByteArray dataFromTask(const QString &path, const QStringList &arguments, VSTaskHandle *task);
    static QByteArray dataFromTask(const QString &path, const QStringList &arguments, Seconds timeout);

    /// The output decoded: empty when there is none or the tool was refused, null when the bytes
    /// are not valid in the encoding. The forms without an encoding use ASCII.
    static QString stringFromTask(const QString &path, const QStringList &arguments, TextEncoding encoding,
                                  VSTaskHandle *task);
    static QString stringFromTask(const QString &path, const QStringList &arguments, VSTaskHandle *task);
    static QString stringFromTask(const QString &path, const QStringList &arguments);
    static QString stringFromTask(const QString &path, const QStringList &arguments, TextEncoding encoding,
                                  Seconds timeout);
    static QString stringFromTask(const QString &path, const QStringList &arguments, Seconds timeout);

    /// True once the tool has ended, whatever its status; false when refused.
    static bool runTask(const QString &path, const QStringList &arguments);
    static bool runTask(const QString &path, const QStringList &arguments, VSTaskHandle *task);
    static void runTask(const QString &path, const QStringList &arguments, Seconds timeout);

    /// Starts the tool and returns at once; it runs on by itself (and is reaped when it ends).
    /// `heldUntilEnd` is let go once the tool has ended, or at once when it did not start.
    /// Whether it started (a refusal or a failed start is logged).
    static bool runTaskAndReturn(const QString &path, const QStringList &arguments,
                                 std::shared_ptr<void> heldUntilEnd = {});

    /// The path check: an existing regular file that the current user may execute.
    static bool isExecutableTool(const QString &path);

    /// How long a tool has to end after SIGTERM before it is killed.
    static std::chrono::milliseconds killGrace();
    static void setKillGraceForTesting(std::chrono::milliseconds grace);

    static QString decode(const QByteArray &bytes, TextEncoding encoding);
};
