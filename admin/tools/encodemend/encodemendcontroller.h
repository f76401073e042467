#pragma once

#include "encodemendreport.h"

#include "vscallback.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class CallSequence;
class PanelServices;

/// The Encodemend panel's work without widgets: the repair of Compressor on each selected
/// workstation in turn (an authorized declared task whose report comes back through a named
/// callback), and the report that grows as the workstations' results arrive.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class EncodemendController final : public QObject, public VSCallbackDelegate
{
    Q_OBJECT
public:
    explicit EncodemendController(PanelServices &services, QObject *parent = nullptr);

    const EncodemendReport &report() const { return m_report; }

    /// Starts the report and the repair on every selected workstation, one after another (each
    /// asks for its own credentials); with `trashPreferences` the repair also trashes
    /// Compressor's preferences.
    void repair(bool trashPreferences);
    /// Whether results are still awaited (the panel's spinner).
    bool isBusy() const { return m_awaiting; }

    /// A workstation's results (the callback's delegate operation; main thread).
    void objectDidPostCallback(VSCallback *callback) override;

Q_SIGNALS:
    void reportChanged();
    void busyChanged(bool busy);

private:
    void setAwaiting(bool awaiting);

    PanelServices &m_services;   // not owned
    EncodemendReport m_report;
    QList<std::shared_ptr<VSCallback>> m_callbacks;   // held until their results are shown
    QPointer<CallSequence> m_repair;
    bool m_awaiting = false;
    int m_ran = 0;   // requests of the repair under way that the workstations took
};
