#pragma once

#include "alerts.h"

#include <QList>
#include <QPointer>

#include <deque>
#include <mutex>

/// A recording Alerts for tests: it records every alert and answers from a queue of scripted
/// answers (the default button when the queue is empty). show() answers queued on the main
/// thread, as a sheet would after the user pressed; ask() answers at once on any thread.
class RecordingAlerts final : public Alerts
{
public:
    void show(const Alert &alert, QObject *context, std::function<void(int answer)> answered) override;
    int ask(const Alert &alert) override;

    /// The next answers, in order.
    void answerWith(int answer);
    QList<Alert> shown() const;

private:
    int nextAnswer();

    mutable std::mutex m_mutex;   // guards the fields below
    std::deque<int> m_answers;
    QList<Alert> m_shown;
};
