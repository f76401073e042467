#pragma once

#include "textformat.h"

#include <QString>

class QDateTime;

/// The application log of every program: "<Library>/Logs/Vellastone/<name>.1.log" in five
/// generations, written in queue order by one writer thread, which takes everything queued at
/// once and writes it in one go. The Library folder is the user's, or the local domain's when the
/// process runs as root.
///
/// Thread-safe: any thread may add entries. An entry of 99 characters or fewer blocks its caller
/// until everything queued up to it is on disk (entries queued after it are not waited for);
/// longer entries cost the caller only the queueing. Waiters are woken once per write.
/// Text from outside the program is always passed as a value, never as the format.
class VSLog
{
public:
    /// Adds one entry: the format trimmed of surrounding white space, then formatted with the
    /// values ("%@" takes any value's text). A null format does nothing. Line ends and other
    /// control characters in the values are written as escapes ("\n", "\U001b"), so that no
    /// value (a console's, a tool's) can begin an entry of its own.
    template <typename... Args>
    static void appendLog(const QString &format, const Args &...values)
    {
        if (format.isNull())
            return;
        appendEntry(formatText(format.trimmed(), QVariantList{loggedValue(textformat_detail::toVariant(values))...}));
    }
    static void appendLog(std::nullptr_t) {}

    /// Adds `text` literally as one entry and writes it to the system console too.
    static void appendLogAndPrint(const QString &text);

    /// Starts a new log on the calling thread (rotation .1 -> .2 ... .5 and a fresh header) and
    /// remembers `name` as the log name when none is remembered yet.
    static void createNewLog(const QString &name);
    static void createNewLog();

    /// Blocks until the write queue is empty. Never call it from the writer thread.
    static void finishWriting();

    /// The older form that the updater and the stop tool carry: entries never wait and the
    /// header has no "Running in" line. Call once, before the first entry.
    static void setOlderForm(bool older);

    /// The generation-1 path for the current log name (for tests and log gathering).
    static QString currentLogPath();
    /// The path of generation `n` (1 to 5) of the current log name.
    static QString logPath(int generation);

    /// Holds the writer thread before its next entry (tests of the waiting rule).
    static void setWriterPausedForTesting(bool paused);

    /// The entry date text: "YYYY-MM-DD hh:mm:ss +hhmm", local time.
    static QString dateText();
    /// The same text for the moment `when`.
    static QString dateTextOf(const QDateTime &when);

private:
    static void appendEntry(const QString &text);
    /// A text value with its control characters escaped; any other value as it is (lists and
    /// dictionaries are described in the old-style form, which escapes them itself).
    static QVariant loggedValue(const QVariant &value);
};
