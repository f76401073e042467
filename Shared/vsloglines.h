#pragma once

#include "textformat.h"

#include <QString>
#include <QStringList>

/// Entries of the application log that one thread gathers and adds together, in order, as if
/// each had been added by VSLog::appendLog at the moment write() runs: formatted the same way,
/// written in one go, and the caller waits once, until every one of them is in the file, when
/// one of them is short enough to wait for. For a thread that logs several lines of one step
/// before the step's outcome (a remote call: the call named, then sent): the lines reach the
/// file before the step goes on, at the cost of one wait instead of one per line.
///
/// One thread. What is still gathered when the object goes is written then.
class VSLogLines
{
public:
    VSLogLines() = default;
    ~VSLogLines() { write(); }
    VSLogLines(const VSLogLines &) = delete;
    VSLogLines &operator=(const VSLogLines &) = delete;

    template <typename... Args>
    void add(const QString &format, const Args &...values)
    {
        if (format.isNull())
            return;
        m_entries.append(formatText(format.trimmed(), QVariantList{escaped(textformat_detail::toVariant(values))...}));
    }
    /// Adds what was gathered to the log and waits as described; nothing gathered: nothing.
    void write();

private:
    static QVariant escaped(const QVariant &value);
    QStringList m_entries;
};
