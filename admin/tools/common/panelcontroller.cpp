#include "panelcontroller.h"

#include "fanoutjob.h"
#include "paneljobs.h"
#include "panelservices.h"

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
    const Fetch fetch = fetchCall();
    if (!hasData())
        setSpinning(true);
    startFetch(m_services.agentCalls(), fetch.call, fetch.targets, this, m_fetch, [this](const FanOutJob &job) {
        setSpinning(false);
        fetched(job);
        setBusy(false);
        Q_EMIT refreshed();
    });
    setBusy(true);
}

void PanelController::clear()
{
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
