/*
 * Runs two chained fetches, the tools' list and then the shared settings, and folds the settings
 * into three box states. The list's listFetched() leads to fetchSettings() when workstations
 * answered and straight to settingsEnded() when not, so refreshed() follows either way. A click
 * enters at changeSetting(), which changes the box, sends its state and ends in fetchSettings()
 * again. m_boxes holds the states last fetched or clicked, and m_settings holds the settings
 * fetch, which counts towards isBusy().
 */
#include "mendwickcontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "paneljobs.h"
#include "panelservices.h"
#include "vslog.h"

#include <QTimer>

MendwickController::MendwickController(PanelServices &services, Alerts &alerts, QObject *parent)
    : PanelFetching(parent)
    , m_services(services)
    , m_applications(services, alerts,
                     {ApplicationList::Panel::MakersTools, MendwickTools::entries(), AgentSelector::mendwickAppInfo,
                      QStringLiteral("Populating Mendwick app list..."),
                      QStringLiteral("Populating Mendwick app information...")},
                     this)
{
    connect(&m_applications, &PanelFetching::spinnerChanged, this, &PanelFetching::spinnerChanged);
    // Only the start of the list's work is passed on. Its end is held back because the settings
    // fetch comes next; settingsEnded() reports the end of both.
    connect(&m_applications, &PanelFetching::busyChanged, this, [this](bool busy) {
        if (busy)
            Q_EMIT busyChanged(true);
    });
    connect(&m_applications, &ApplicationListController::listFetched, this, [this](bool answered) {
        if (answered) {
            fetchSettings();
            return;
        }
        settingsEnded();
    });
}

void MendwickController::clear()
{
    abandonJob(m_settings);
    m_applications.clear();
    // The list's own busyChanged(false) is not forwarded, so the end is signalled here. The boxes
    // keep their states.
    Q_EMIT busyChanged(false);
}

void MendwickController::settingsEnded()
{
    // Asks isBusy() rather than sending false, since a refresh of the list may have begun in the
    // meantime.
    Q_EMIT busyChanged(isBusy());
    Q_EMIT refreshed();
}

void MendwickController::fetchSettings()
{
    VSLog::appendLog(QStringLiteral("Populating Mendwick settings..."));
    startFetch(m_services.agentCalls(), AgentCall::fetch(AgentSelector::mendwickSettings), m_services.selectedRows(),
               this, m_settings, [this](const FanOutJob &job) {
                   const QVariantMap answers = job.repliesByHost();
                   if (answers.isEmpty()) {
                       // The boxes keep what they showed.
                       VSLog::appendLog(QStringLiteral("Error: no data returned from task."));
                   } else {
                       m_boxes = MendwickTools::boxesFromAnswers(answers);
                       Q_EMIT boxesChanged(m_boxes);
                   }
                   // The slot is cleared after this handler: the list's refresh may be under way.
                   QTimer::singleShot(0, this, &MendwickController::settingsEnded);
               });
}

void MendwickController::changeSetting(Setting setting)
{
    int *box = setting == Setting::PasswordProtect   ? &m_boxes.passwordProtect
               : setting == Setting::AutoUpdateCheck ? &m_boxes.autoUpdateCheck
                                                     : &m_boxes.betaUpdateCheck;
    *box = MendwickTools::clickedState(*box);
    // The new state shows before any workstation has answered; the read-back replaces it with what
    // they report.
    Q_EMIT boxesChanged(m_boxes);

    // The password state travels as a bare number, the other two as a dictionary with just the
    // clicked key: a mixed auto-update box sends autoUpdateCheck = 1 and does not mention the beta
    // setting.
    const AgentCall call = setting == Setting::PasswordProtect
                               ? AgentCall::authorized(AgentSelector::mdwkPasswordProtectSettings, *box)
                               : AgentCall::execute(AgentSelector::setMendwickSettings,
                                                    QVariantMap{{setting == Setting::AutoUpdateCheck
                                                                     ? QStringLiteral("autoUpdateCheck")
                                                                     : QStringLiteral("betaUpdateCheck"),
                                                                 *box}});
    FanOutJob *job = m_services.agentCalls().start(call, m_services.selectedRows(), this);
    // What the workstations now hold is read back (one that refused keeps its old value).
    connect(job, &FanOutJob::finished, this, &MendwickController::fetchSettings);
}
