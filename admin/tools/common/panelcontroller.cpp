/*
 * Drives one refresh from the panel's fetch to its published data. The callback of the fetch lets
 * the panel build its rows at once or hand the building to a pool thread, and either way
 * endRefresh() closes the pass. A generation number, raised by each refresh and clear, lets a late
 * build see that its result is stale.
 */
#include "panelcontroller.h"

#include "fanoutjob.h"
#include "mainthreadchannel.h"
#include "paneljobs.h"
#include "panelservices.h"

#include <QThreadPool>

PanelController::PanelController(PanelServices &services, QObject *parent)
    : PanelFetching(parent)
    , m_services(services)
{
}

PanelController::~PanelController()
{
    abandonJob(m_fetch);
}

void PanelController::refresh()
{
    ++m_generation;
    m_building = false;
    const Fetch fetch = fetchCall();
    if (!hasData())
        setSpinning(true);
    // When fetched() starts a worker build, m_building is set on return, and the publishing step
    // ends the refresh instead.
    startFetch(m_services.agentCalls(), fetch.call, fetch.targets, this, m_fetch, [this](const FanOutJob &job) {
        fetched(job);
        if (!m_building)
            endRefresh();
    });
    setBusy(true);
}

void PanelController::endRefresh()
{
    setSpinning(false);
    setBusy(false);
    Q_EMIT refreshed();
}

void PanelController::startBuild(std::function<std::function<void()>()> build)
{
    m_building = true;
    QThreadPool::globalInstance()->start([self = QPointer<PanelController>(this), generation = m_generation,
                                          build = std::move(build), channel = MainThreadChannel::forApplication()]() mutable {
        std::function<void()> publish = build();
        channel->post([self, generation, publish = std::move(publish)] {
            // Checked on arrival, not when the build starts: if refresh 5 begins while the build
            // of 4 runs, 4 no longer matches and its rows are dropped.
            if (!self || generation != self->m_generation || !self->m_building)
                return;
            // Cleared before publishing, so isBusy() no longer counts this build when refreshed()
            // goes out.
            self->m_building = false;
            publish();
            self->endRefresh();
        });
    });
}

void PanelController::clear()
{
    ++m_generation;
    m_building = false;
    abandonJob(m_fetch);
    setSpinning(false);
    setBusy(false);
    dropData();
}

void PanelController::stopSpinner()
{
    setSpinning(false);
}

void PanelController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

void PanelController::setSpinning(bool spinning)
{
    if (m_spinning == spinning)
        return;
    m_spinning = spinning;
    Q_EMIT spinnerChanged(spinning);
}
