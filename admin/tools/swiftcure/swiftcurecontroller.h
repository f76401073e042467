#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>

class FanOutJob;
class PanelServices;

/// The Swiftcure panel's work without widgets: the quick fix on every selected workstation,
/// either declared task "1" without administrator rights (to all at once) or declared task "0"
/// with them (one workstation after another, each with its own credentials).
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class SwiftcureController final : public QObject
{
    Q_OBJECT
public:
    static inline const QString kBundleID = QStringLiteral("com.vellastone.Swiftcure");
    /// The fix goes on working on a workstation after its call has returned: the status progress
    /// of a run with rights stays this long after the last workstation, also after a cancel.
    static constexpr std::chrono::seconds kPauseAfterRights{7};

    explicit SwiftcureController(PanelServices &services, QObject *parent = nullptr);

    /// Starts the quick fix; `withoutRights` picks task "1", else task "0" with credentials.
    void run(bool withoutRights);
    bool isBusy() const { return !m_job.isNull(); }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    PanelServices &m_services;   // not owned
    QPointer<FanOutJob> m_job;
};
