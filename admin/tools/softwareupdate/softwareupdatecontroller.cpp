#include "softwareupdatecontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "panelservices.h"
#include "softwareupdatehost.h"
#include "softwareupdatemodel.h"
#include "vslog.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {
// An agent reports an installation finished at the latest after 360 s; a minute more for the
// way back and the credentials.
constexpr std::chrono::milliseconds kDeadlinePerUpdate = 420s;
// An agent tells the end of a manual download's start at once.
constexpr std::chrono::milliseconds kManualDeadline = 60s;
} // namespace

SoftwareUpdateController::SoftwareUpdateController(PanelServices &services, SoftwareUpdateHost &host, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_host(host)
    , m_model(new SoftwareUpdateModel(this))
    , m_deadlinePerUpdate(kDeadlinePerUpdate)
{
}

void SoftwareUpdateController::list()
{
    const quint64 generation = ++m_listingGeneration;
    m_model->setItems({});
    if (m_listJob)
        m_listJob->cancel();
    if (!m_listing) {
        m_listing = true;
        Q_EMIT listingChanged(true);
    }

    // Both halves run at once; the later of the two publishes.
    struct Pending
    {
        bool selfChecked = false;
        std::optional<QVariantMap> self;
        std::optional<Answers> answers;   // once the job has ended (it is gone after that)
    };
    auto pending = std::make_shared<Pending>();
    const auto publishWhenBoth = [this, generation, pending] {
        if (!pending->selfChecked || !pending->answers || generation != m_listingGeneration)
            return;
        publish(pending->self, *pending->answers);
    };
    m_host.checkForUpdatesToSelf(this, [pending, publishWhenBoth](const std::optional<QVariantMap> &record) {
        pending->selfChecked = true;
        pending->self = record;
        publishWhenBoth();
    });
    FanOutJob *job = m_services.agentCalls().start(AgentCall::fetch(AgentSelector::listVellastoneSoftwareUpdates),
                                                   m_services.selectedRows(), this);
    m_listJob = job;
    connect(job, &FanOutJob::finished, this, [job, pending, publishWhenBoth] {
        // The workstations' answers in the order of the selection.
        Answers answers;
        for (const ClientRow &row : job->targets()) {
            const auto outcome = job->outcomes().constFind(row.id);
            if (outcome != job->outcomes().cend() && outcome->replied() && !row.hostName.isEmpty())
                answers.append({row.hostName, outcome->reply});
        }
        pending->answers = std::move(answers);
        publishWhenBoth();
    });
}

void SoftwareUpdateController::publish(const std::optional<QVariantMap> &self, const Answers &answers)
{
    m_listing = false;
    Q_EMIT listingChanged(false);
    // Every workstation listed anew now counts what it listed: the toolbar's badge follows, also
    // when the window was closed meanwhile (during an installation, for one).
    m_host.requestUpdateCounts();
    if (!m_windowVisible)
        return;
    const QList<VSSoftwareUpdateItem> items = SoftwareUpdateList::build(self, answers);
    m_model->setItems(items);
    Q_EMIT listed(items.isEmpty());
}

void SoftwareUpdateController::clear()
{
    ++m_listingGeneration;
    if (m_listJob)
        m_listJob->cancel();
    if (m_listing) {
        m_listing = false;
        Q_EMIT listingChanged(false);
    }
    m_model->setItems({});
}

void SoftwareUpdateController::install()
{
    if (m_installing)
        return;
    if (m_model->isManual()) {
        installManually();
        return;
    }
    const SoftwareUpdateList::AutomaticPlan plan = SoftwareUpdateList::automaticPlan(m_model->items());
    if (plan.isEmpty() || m_handingOver)
        return;
    if (plan.selfOnly()) {
        // The console's own update alone in the list: the updater takes over at once. With
        // other rows listed, the window closes first, as after the agents' installation.
        if (m_model->items().size() == 1)
            m_host.installSelfUpdate(*plan.selfUpdateURL);
        else
            closeAfterUpdate(plan);
        return;
    }
    installAutomatically(plan);
}

void SoftwareUpdateController::installAutomatically(const SoftwareUpdateList::AutomaticPlan &plan)
{
    m_installing = true;
    m_plan = plan;
    m_nextItem = 0;
    m_outcome = AgentRunOutcome();
    m_deadline = std::chrono::steady_clock::now() + m_deadlinePerUpdate * plan.items.size();
    m_host.setInstallingUpdate(true);
    Q_EMIT progressStarted(plan.progressMaximum);
    installNext();
}

void SoftwareUpdateController::installNext()
{
    if (m_nextItem >= m_plan.items.size()) {
        endInstallation(false);
        return;
    }
    const VSSoftwareUpdateItem &item = m_plan.items.at(m_nextItem++);
    Q_EMIT progressStatus(QStringLiteral("Installing %1...").arg(item.title));

    QStringList refused;
    const QList<SoftwareUpdateList::InstallCall> calls = SoftwareUpdateList::installCalls(item, &refused);
    for (const QString &host : refused) {
        VSLog::appendLog(QStringLiteral("Not installing %@ on %@ - the listing gave no such update"), item.title, host);
        m_outcome.failed.append(host);
    }
    // A workstation that has left the list since the listing is passed over.
    QList<ClientRow> targets;
    for (const SoftwareUpdateList::InstallCall &call : calls) {
        if (const auto row = m_services.rowForHost(call.hostName))
            targets.append(*row);
    }
    if (targets.isEmpty()) {
        QTimer::singleShot(0, this, &SoftwareUpdateController::installNext);
        return;
    }
    const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                 m_deadline - std::chrono::steady_clock::now()));
    auto *watch = new AgentRunWatch(m_services.agentReports(), targets, left, this);
    m_watch = watch;
    connect(watch, &AgentRunWatch::progressStep, this, &SoftwareUpdateController::progressStep);
    connect(watch, &AgentRunWatch::finished, this, [this, watch](const AgentRunOutcome &outcome) {
        watch->deleteLater();
        m_outcome.add(outcome);
        if (m_installJob)
            m_installJob->cancel();
        if (outcome.cancelled)
            endInstallation(true);
        else
            installNext();
    });
    FanOutJob *job = m_services.agentCalls().start(calls.first().call, targets, this);
    m_installJob = job;
    connect(job, &FanOutJob::partEnded, watch, &AgentRunWatch::partEnded);
    connect(job, &FanOutJob::finished, this, [this, job] {
        if (job->isCancelled() && m_watch)
            m_watch->cancel();
    });
}

void SoftwareUpdateController::endInstallation(bool cancelled)
{
    m_installing = false;
    m_host.setInstallingUpdate(false);
    m_outcome.cancelled = cancelled;
    Q_EMIT installationFinished(m_outcome);
    if (cancelled)
        return;   // the outline stays as it is; no new listing
    if (m_plan.clientAgentUpdate || m_plan.selfUpdateURL) {
        closeAfterUpdate(m_plan);
        return;
    }
    list();
}

void SoftwareUpdateController::closeAfterUpdate(const SoftwareUpdateList::AutomaticPlan &plan)
{
    // The agents restart after their update, and the console hands over to the updater: a
    // second later the window closes, then the status line waits for the agents or the updater
    // takes over.
    m_handingOver = true;
    QTimer::singleShot(1s, this, [this, plan] {
        m_handingOver = false;
        Q_EMIT closeWindow();
        if (plan.selfUpdateURL)
            m_host.installSelfUpdate(*plan.selfUpdateURL);
        else
            m_host.showWaitingForClients();
    });
}

void SoftwareUpdateController::installManually()
{
    const SoftwareUpdateList::ManualPlan plan = SoftwareUpdateList::manualPlan(m_model->items());
    for (const QUrl &url : plan.openHere)
        m_host.openURL(url);
    // Each workstation's agent checks the address before it opens it, and tells its end: the
    // sheet says the downloads started only when every one did.
    m_installing = true;
    m_outcome = AgentRunOutcome();
    m_manualCalls = plan.calls;
    manualNext();
}

void SoftwareUpdateController::manualNext()
{
    while (!m_manualCalls.isEmpty()) {
        const SoftwareUpdateList::InstallCall call = m_manualCalls.takeFirst();
        const auto row = m_services.rowForHost(call.hostName);
        if (!row)
            continue;   // a workstation that has left the list since the listing
        auto *watch = new AgentRunWatch(m_services.agentReports(), {*row}, kManualDeadline, this);
        m_watch = watch;
        connect(watch, &AgentRunWatch::finished, this, [this, watch](const AgentRunOutcome &outcome) {
            watch->deleteLater();
            m_outcome.add(outcome);
            if (outcome.cancelled) {
                m_manualCalls.clear();
                m_outcome.cancelled = true;
            }
            QTimer::singleShot(0, this, &SoftwareUpdateController::manualNext);
        });
        FanOutJob *job = m_services.agentCalls().startOne(call.call, *row, this);
        connect(job, &FanOutJob::partEnded, watch, &AgentRunWatch::partEnded);
        return;
    }
    m_installing = false;
    if (m_outcome.succeeded())
        Q_EMIT manualInstallationStarted();
    else
        Q_EMIT manualInstallationFailed(m_outcome);
}
