#pragma once

#include "alerts.h"

#include <QPointer>
#include <QWidget>

/// Alerts as sheets on a window, through VSAlert. show() returns at once and the answer reaches
/// `answered` on the main thread; ask() blocks as VSAlert's blocking form does. Any thread.
class WidgetAlerts final : public Alerts
{
public:
    /// `window` carries the sheets (null: free-standing message boxes); not owned.
    explicit WidgetAlerts(QWidget *window = nullptr) : m_window(window) {}

    void show(const Alert &alert, QObject *context, std::function<void(int answer)> answered) override;
    int ask(const Alert &alert) override;

private:
    QPointer<QWidget> m_window;
};
