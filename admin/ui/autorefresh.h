#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

/// The shown panel's refresh: the operation the tool installs, a repeating timer for the tools
/// that poll, and the Refresh item's state. A tick refreshes only while the console is the active
/// application, the user default "autoRefresh" is exactly 1, no run of remote work is in progress
/// and no update installation runs; the Refresh item needs only the last two. The operation
/// itself starts the panel's fetch and returns at once. Main thread.
class AutoRefresh final : public QObject
{
    Q_OBJECT
public:
    struct Conditions
    {
        std::function<bool()> applicationActive;
        std::function<bool()> autoRefreshOn;        // the user default "autoRefresh" is 1
        std::function<bool()> processing;
        std::function<bool()> installingUpdate;
    };

    explicit AutoRefresh(Conditions conditions, QObject *parent = nullptr);

    /// Replaces the refresh: the running timer stops; with an operation, a repeating timer of
    /// `intervalSeconds` starts when that is above 0, and the operation stays for the Refresh
    /// item also with 0. Without one, the operation is cleared. Updates the Refresh item.
    void setupAutoRefresh(std::function<void()> operation, int intervalSeconds);
    void clear() { setupAutoRefresh({}, 0); }

    /// A timer tick (true) or the Refresh item (false): runs the operation when the conditions
    /// allow. True when it ran.
    bool autoRefreshData(bool timerTick);

    bool hasOperation() const { return bool(m_operation); }
    bool isTimerActive() const { return m_timer.isActive(); }
    int intervalSeconds() const { return m_timer.isActive() ? m_timer.interval() / 1000 : 0; }
    /// The Refresh item: an operation is installed and nothing is processing.
    bool refreshEnabled() const;
    /// The processing state changed: the Refresh item follows, and a selection's refresh that a
    /// run held back runs now that none holds it.
    void processingChanged();

    /// The client list or the selection changed: a refresh as a timer tick runs
    /// `kSelectionRefreshDelay` later, so the shown panel fetches for the new selection. One is
    /// pending at most; each change starts its wait again. When its time comes during a run (or
    /// an update installation), it stays due and runs when that ends: the panel never keeps
    /// showing the workstations of a selection gone. Another tool's refresh drops it.
    void selectionChanged();
    bool isSelectionRefreshPending() const { return m_selectionRefresh.isActive(); }
    /// A selection's refresh waits for the run in progress to end.
    bool isSelectionRefreshDue() const { return m_selectionDue; }
    static constexpr int kSelectionRefreshDelay = 1500;   // milliseconds

Q_SIGNALS:
    void refreshEnabledChanged(bool enabled);

private:
    void announceEnabled();
    void selectionRefresh();
    bool heldByRun() const { return m_conditions.processing() || m_conditions.installingUpdate(); }

    const Conditions m_conditions;
    std::function<void()> m_operation;
    QTimer m_timer;
    QTimer m_selectionRefresh;
    bool m_selectionDue = false;
};
