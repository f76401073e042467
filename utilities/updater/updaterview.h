#pragma once

#include <QString>

/// What the update's sequence shows a person: the updater's window, or a recording fake in the
/// tests. Called on the sequence's worker thread; an implementation hands the work to its own
/// thread.
class UpdaterView
{
public:
    virtual ~UpdaterView() = default;
    /// One line of status.
    virtual void setStatus(const QString &text) = 0;
    /// Bytes received of `total`; a total of -1 (unknown) shows a moving bar and no size text.
    virtual void setProgress(qint64 received, qint64 total) = 0;
    /// A moving bar without size text (installing).
    virtual void setIndeterminate() = 0;
    /// Whether Cancel is offered.
    virtual void setCancelEnabled(bool enabled) = 0;
    /// An alert with one button; returns once it was dismissed.
    virtual void showAlert(const QString &title, const QString &message) = 0;
};
