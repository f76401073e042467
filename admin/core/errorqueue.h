#pragma once

#include <QString>
#include <QVariantList>

struct SortOrder;

/// The console's error log as the window, its readers and the panels use it: the queue of what
/// agents and the console reported, newest first, each entry a dictionary ("hostname", "date",
/// "description", ...). The console's back-channel object keeps it and implements this.
///
/// Thread-safe; nothing here waits for a workstation.
class ErrorQueue
{
public:
    virtual ~ErrorQueue() = default;

    /// Adds a line under a workstation's host name (as given; a repeat of one of the newest
    /// entries within moments is dropped) and refreshes the error button.
    virtual void addStringToQueue(const QString &text, const QString &hostname) = 0;
    /// The current queue (a whole list; empty when absent).
    virtual QVariantList errorQueue() const = 0;
    /// Empties the queue; posts nothing (callers refresh the error button themselves).
    virtual void clearErrorQueue() = 0;
    /// Drops `entries` (each once, compared whole), keeping everything queued since they were
    /// read; posts nothing.
    virtual void removeEntries(const QVariantList &entries) = 0;
    /// Orders the queue by `order`, so that no entry queued meanwhile is lost; posts nothing.
    virtual void sortErrorQueue(const SortOrder &order) = 0;
    /// Has the error button and the error log shown again (main thread, without waiting).
    virtual void refreshErrorButton() = 0;
};
