#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

/// The manual-connection sheet as the core sees it; the window implements it. Non-blocking:
/// show() puts the sheet up and returns; the answer comes later on the main thread through
/// `answered`, unless `context` is gone by then.
class ManualConnectionPrompt
{
public:
    /// What the user typed, as typed.
    struct Fields
    {
        QString name;
        QString ipAddress;
        QString port;
    };

    virtual ~ManualConnectionPrompt() = default;
    /// Main thread. `answered` receives the fields on Connect, nothing on Cancel.
    virtual void show(QObject *context, std::function<void(const std::optional<Fields> &)> answered) = 0;
};
