#pragma once

#include "difffinder.h"
#include "difffindermodels.h"
#include "consolepanel.h"

#include <QObject>
#include <QPointer>

class FanOutJob;
class PanelServices;

/// The difference finder's work without widgets: filling the categories, and the calculation,
/// which asks the workstations of Working and Not Working for their system facts and lists what
/// sets the failing ones apart.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class DiffFinderController final : public PanelFetching
{
    Q_OBJECT
public:
    explicit DiffFinderController(PanelServices &services, QObject *parent = nullptr);

    DiffFinderCategoryModel *categories() { return &m_categories; }
    DiffFinderResultModel *results() { return &m_results; }

    /// Every workstation back in Unassigned (the panel's refresh: no workstation is asked).
    void populate();
    void refresh() override;
    /// Drops the categories and the results (another tool was chosen) and a calculation under way.
    void clear() override;
    bool isBusy() const override { return isCalculating(); }
    void stopSpinner() override { Q_EMIT spinnerChanged(false); }
    /// Starts the calculation, or refuses with calculationRefused() when Working or Not Working
    /// is empty.
    void calculate();
    bool isCalculating() const { return !m_fetch.isNull() || m_comparing; }

Q_SIGNALS:
    void calculationRefused(const DiffFinder::Refusal &refusal);
    /// A calculation started: the results take the place of the help text.
    void calculationStarted();
    void calculated();

private:
    PanelServices &m_services;   // not owned
    DiffFinderCategoryModel m_categories;
    DiffFinderResultModel m_results;
    QPointer<FanOutJob> m_fetch;
    bool m_comparing = false;       // the comparison runs on a worker
    quint64 m_generation = 0;       // of the calculation whose results may still be shown
};
