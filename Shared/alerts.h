#pragma once

#include <QObject>
#include <QString>

#include <functional>

/// Alert sheets as logic sees them; the programs with windows give the implementation over
/// VSAlert (Shared/widgets), tests a recording one. Two forms:
/// - show(): non-blocking; the answer comes later on the main thread through `answered`, unless
///   `context` is gone by then (then nothing is called);
/// - ask(): blocking; shows the sheet on the main thread and waits for the answer. On the main
///   thread it keeps only the sheet's own events running (no other queued work runs meanwhile);
///   on another thread it waits. Use it only where the caller cannot go on without the answer.
class Alerts
{
public:
    /// The answers, as the alert sheets number their buttons.
    enum Answer { DefaultButton = 1, AlternateButton = 0, OtherButton = -1 };

    struct Alert
    {
        QString message;            // the bold first line
        QString informativeText;    // shown literally
        QString defaultButton;      // empty: "OK"
        QString alternateButton;    // empty: none
        QString otherButton;        // empty: none
    };

    virtual ~Alerts() = default;
    virtual void show(const Alert &alert, QObject *context, std::function<void(int answer)> answered) = 0;
    virtual int ask(const Alert &alert) = 0;
};
