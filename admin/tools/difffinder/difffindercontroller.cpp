/*
 * Sorts the workstations into groups and runs the comparison of the failing group with the working
 * one. A calculation goes through one fetch for both groups, a comparison on a pool thread and a
 * hand-over to the main thread, which fills the result model. m_fetch and m_comparing together
 * tell whether one is under way. clear() and each accepted calculate() raise m_generation, and a
 * comparison that comes back with an older number is dropped.
 */
#include "difffindercontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "mainthreadchannel.h"
#include "paneljobs.h"
#include "panelservices.h"
#include "vslog.h"

#include <QThreadPool>

using namespace DiffFinder;

DiffFinderController::DiffFinderController(PanelServices &services, QObject *parent)
    : PanelFetching(parent)
    , m_services(services)
{
}

void DiffFinderController::populate()
{
    VSLog::appendLog(QStringLiteral("Populating Difference Finder services..."));
    // Every workstation of the client list, whatever is selected: the user sorts them into the groups.
    m_categories.setCategories(initialCategories(m_services.allRows()));
}

// A calculation under way goes on unchanged, since it works on host lists copied when it started.
void DiffFinderController::refresh()
{
    populate();
    Q_EMIT refreshed();
}

void DiffFinderController::clear()
{
    // Read before the lines below change what isCalculating() answers, so that busyChanged(false)
    // goes out only if something was running.
    const bool wasBusy = isCalculating();
    abandonJob(m_fetch);
    // A comparison already on the pool is not stopped; the raised number makes its hand-over
    // return without touching the models.
    ++m_generation;
    m_comparing = false;
    if (wasBusy)
        Q_EMIT busyChanged(false);
    m_categories.setCategories({});
    m_results.setRows({});
    Q_EMIT spinnerChanged(false);
}

void DiffFinderController::calculate()
{
    VSLog::appendLog(QStringLiteral("Calculating Difference Finder differences..."));
    const QList<Category> categories = m_categories.categories();
    // A refusal returns before the generation is raised, so a comparison still running may show
    // its results.
    if (const auto refusal = calculateRefusal(categories)) {
        VSLog::appendLog(refusal->logLine);
        Q_EMIT calculationRefused(*refusal);
        return;
    }
    Q_EMIT calculationStarted();
    ++m_generation;   // a comparison of an earlier calculation is not shown
    // One fetch for both groups; the answers are sorted into them by host name.
    QStringList nonworkingHosts;
    QStringList workingHosts;
    QList<ClientRow> targets;
    const auto collect = [&](const Category &category, QStringList &hosts) {
        for (const Computer &computer : category.children) {
            const auto row = m_services.rowForHost(computer.hostname);
            if (!row)
                continue;   // a workstation the console no longer has
            hosts << computer.hostname;
            targets << *row;
        }
    };
    collect(categories.at(NotWorking), nonworkingHosts);
    collect(categories.at(Working), workingHosts);
    Q_EMIT spinnerChanged(true);
    Q_EMIT busyChanged(true);
    // One fetch asks both groups at once.
    VSLog::appendLog(QStringLiteral("Getting stats from non-working machines..."));
    VSLog::appendLog(QStringLiteral("Getting stats from working machines..."));
    startFetch(m_services.agentCalls(), AgentCall::fetch(AgentSelector::diffFinderSystemInfo), targets, this, m_fetch,
               [this, nonworkingHosts, workingHosts](const FanOutJob &job) {
                   const QVariantMap replies = job.repliesByHost();
                   const auto factsOf = [&](const QStringList &hosts) {
                       QList<QVariantMap> facts;
                       for (const QString &host : hosts) {
                           // A host without an answer yields an invalid QVariant, which fails the
                           // type test like any answer that is not a map. Such hosts are left out,
                           // so a group can reach differences() smaller, or even empty.
                           const QVariant reply = replies.value(host);
                           if (reply.typeId() == QMetaType::QVariantMap)
                               facts << reply.toMap();
                       }
                       return facts;
                   };
                   // Hundreds of workstations take longer than a frame to compare: off the main
                   // thread, the results shown when they are ready (unless cleared meanwhile).
                   m_comparing = true;
                   // Copied here because m_generation belongs to the main thread; the worker only
                   // carries the number along.
                   const quint64 generation = m_generation;
                   QThreadPool::globalInstance()->start(
                       [self = QPointer<DiffFinderController>(this), generation, failing = factsOf(nonworkingHosts),
                        working = factsOf(workingHosts), channel = MainThreadChannel::forApplication()] {
                           QList<DiffRow> rows = differences(failing, working, [](const QString &line) {
                               VSLog::appendLog(QStringLiteral("%@"), line);
                           });
                           channel->post([self, generation, rows = std::move(rows)] {
                               // self comes first, as the controller may have been destroyed while
                               // the worker ran.
                               if (!self || generation != self->m_generation)
                                   return;
                               // Lowered before busyChanged(false), so that a listener asking
                               // isBusy() does not find this comparison still counted.
                               self->m_comparing = false;
                               self->m_results.setRows(rows);
                               Q_EMIT self->spinnerChanged(false);
                               Q_EMIT self->busyChanged(false);
                               Q_EMIT self->calculated();
                           });
                       });
               });
}
