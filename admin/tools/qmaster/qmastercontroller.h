#pragma once

#include "qmasterjobmodel.h"
#include "roworder.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

class FanOutJob;
class PanelServices;

/// The Qmaster panel's work without widgets: the job list of the selected workstations, the
/// job actions (pause, resume, terminate) sent to each job's own workstation, and the sharing
/// actions sent to every selected workstation. Every action refreshes the list a second after
/// its requests have gone out.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class QmasterController final : public QObject
{
    Q_OBJECT
public:
    explicit QmasterController(PanelServices &services, QObject *parent = nullptr);

    QmasterJobModel *model() { return &m_model; }
    void setRowOrder(RowOrder<QVariantMap> order) { m_order = std::move(order); }

    /// Asks every selected workstation for its job tree; the list is replaced when all have
    /// ended. A refresh under way is dropped for the new one.
    void refresh();
    void clear();
    bool isRefreshing() const { return !m_refresh.isNull(); }

    /// "qmasterJobPause:", "qmasterJobResume:" or "qmasterJobTerminate:" with the selected rows,
    /// each workstation receiving its own rows only.
    void controlJobs(const QByteArray &selector, const QList<QVariantMap> &selectedRows);
    /// "qmasterResetServices", "qmasterStopSharing" or "qmasterStartSharing" to every selected
    /// workstation.
    void changeSharing(const QByteArray &selector);

Q_SIGNALS:
    void refreshed();
    void spinnerChanged(bool spinning);

private:
    void refreshLater();

    PanelServices &m_services;   // not owned
    QmasterJobModel m_model;
    RowOrder<QVariantMap> m_order;
    QPointer<FanOutJob> m_refresh;
};
