/*
 * Fetches the path settings of the selected workstations, folds the replies into the outline's
 * tree, and carries edits, resets and a sync back to them. Each change is shown in the rows at
 * once and sent as a job whose end starts a fresh fetch, so the rows hold a guess until the
 * workstations' own report replaces it. Edits arrive from the model's signal, which stores nothing
 * itself. A sync takes two steps, reading one workstation and then writing to the selected ones,
 * and its reading job is kept apart in m_source.
 */
#include "wayfoldcontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "paneljobs.h"
#include "panelservices.h"
#include "vslog.h"

namespace {

const QString kWayfoldID = QStringLiteral("com.vellastone.Wayfold");

} // namespace

WayfoldController::WayfoldController(PanelServices &services, QObject *parent)
    : RowsController(services, parent)
{
    connect(model(), &WayfoldOutlineModel::editRequested, this, &WayfoldController::pathTyped);
}

PanelController::Fetch WayfoldController::fetchCall()
{
    VSLog::appendLog(QStringLiteral("Populating Wayfold paths..."));
    return {AgentCall::fetch(AgentSelector::wayfoldPaths), services().selectedRows()};
}

// Builds a new tree from the base list each time, so no value of the earlier rows survives. With
// no targets the shown rows stay as they are; with targets but no answers the settings appear
// without workstations.
void WayfoldController::fetched(const FanOutJob &job)
{
    if (job.targets().isEmpty()) {
        VSLog::appendLog(QStringLiteral("No data received from task."));
        return;
    }
    VSLog::appendLog(QStringLiteral("Populating Wayfold base list..."));
    QList<Wayfold::Group> tree = Wayfold::baseList(m_lockedPaths ? m_lockedPaths() : QVariantMap());
    // In the order of the selection; a workstation that has left the console is passed over, as
    // are those without an answer (a cancelled fetch keeps those that answered).
    const QVariantMap replies = job.repliesByHost();
    for (const ClientRow &target : job.targets()) {
        if (!replies.contains(target.hostName))
            continue;
        if (const auto row = services().rowForHost(target.hostName))
            Wayfold::merge(tree, replies.value(target.hostName), row->hostName, row->name);
    }
    setRows(tree);
}

void WayfoldController::dropData()
{
    abandonJob(m_source);
    RowsController::dropData();
}

// Hangs on the end of the job, not on its success, so after a failed change the rows also go back
// to what the workstations report.
void WayfoldController::refreshWhenDone(FanOutJob *job)
{
    connect(job, &FanOutJob::finished, this, &WayfoldController::refresh);
}

// Sends a change to one workstation. A part that ends without a reply is logged and signalled with
// its reason, except when it was cancelled. The failure text is captured by value because the
// lambda runs after this call has returned.
void WayfoldController::changeOne(const AgentCall &call, const ClientRow &target, const QString &failure)
{
    FanOutJob *job = services().agentCalls().start(call, {target}, this);
    connect(job, &FanOutJob::partEnded, this, [this, failure](const CallOutcome &outcome) {
        if (outcome.replied() || outcome.end == CallEnd::Cancelled)
            return;
        VSLog::appendLog(QStringLiteral("%@: %@"), failure, outcome.reason);
        Q_EMIT failed(failure, outcome.reason);
    });
    refreshWhenDone(job);
}

// The place is checked against the rows as they are now. A workstation's row passes its current
// path along, so typing the same path again sends nothing; the setting's row, with host -1, passes
// none and its path goes to every selected workstation.
void WayfoldController::pathTyped(const WayfoldOutlineModel::Place &place, const QString &typed)
{
    const QList<Wayfold::Group> &rows = model()->rows();
    if (place.group < 0 || place.group >= rows.size() || place.setting < 0 ||
        place.setting >= rows.at(place.group).children.size())
        return;
    const Wayfold::Setting &setting = rows.at(place.group).children.at(place.setting);
    if (setting.readOnly || rows.at(place.group).readOnly)
        return;
    const bool oneHost = place.host >= 0 && place.host < setting.children.size();
    const Wayfold::Edit edit =
        Wayfold::edit(typed, setting.key, oneHost ? std::optional<QString>(setting.children.at(place.host).path) : std::nullopt);
    if (const auto *refusal = std::get_if<Wayfold::Refuse>(&edit)) {
        Q_EMIT refused(refusal->message, refusal->informative);
        return;
    }
    const auto *send = std::get_if<Wayfold::Send>(&edit);
    if (!send)
        return;
    const AgentCall call = AgentCall::execute(AgentSelector::setWayfoldPathForKey, send->value, setting.key);
    if (oneHost) {
        const Wayfold::HostPath host = setting.children.at(place.host);
        // The workstation may have left the console since the tree was built; then nothing is sent
        // and its row keeps the old path.
        const auto target = services().rowForHost(host.hostName);
        if (!target)
            return;
        changeOne(call, *target, QStringLiteral("Unable to set the path of %1 on %2").arg(setting.title, host.name));
        // The row shows the path at once; the fresh tree that follows shows what the workstation has.
        showOnRow(place, send->value);
        return;
    }
    // Every selected workstation; the rows show the value until the fresh tree arrives.
    refreshWhenDone(services().agentCalls().start(call, services().selectedRows(), this));
    const QString value = send->value;
    model()->changeValues([place, value](QList<Wayfold::Group> &tree) {
        for (Wayfold::HostPath &host : tree[place.group].children[place.setting].children)
            host.path = value;
    });
}

// hasReset turns away read-only settings and rows that are not a workstation's, so the list
// accesses below can rely on the place. The call carries only the key, not the path shown in the
// row.
void WayfoldController::resetOne(const WayfoldOutlineModel::Place &place)
{
    const QModelIndex index = model()->indexOf(place);
    if (!model()->hasReset(index))
        return;
    // Copies: showing the reset changes the rows.
    const Wayfold::Setting setting = model()->rows().at(place.group).children.at(place.setting);
    const Wayfold::HostPath host = setting.children.at(place.host);
    VSLog::appendLog(QStringLiteral("Resetting Wayfold path for key..."));
    VSLog::appendLog(QStringLiteral("Default path: %@"), setting.resetValue().value_or(Wayfold::kNotSet));
    const auto target = services().rowForHost(host.hostName);
    if (!target || setting.key.isEmpty())
        return;
    // The row shows its reset at once ("(not set)" or the default; a setting with neither keeps
    // it), before the call: the tree that follows the call, whenever it comes, has the last word.
    if (const std::optional<QString> reset = setting.resetValue())
        showOnRow(place, *reset);
    changeOne(AgentCall::execute(AgentSelector::resetWayfoldPath, setting.key), *target,
              QStringLiteral("Unable to reset the path of %1 on %2").arg(setting.title, host.name));
}

// The place must name a workstation's row, since its host is used as a list index and -1 would be
// out of range.
void WayfoldController::showOnRow(const WayfoldOutlineModel::Place &place, const QString &path)
{
    // A fresh tree may have come meanwhile: only a row that is still there.
    if (!model()->indexOf(place).isValid())
        return;
    model()->changeValues([place, path](QList<Wayfold::Group> &tree) {
        tree[place.group].children[place.setting].children[place.host].path = path;
    });
}

void WayfoldController::resetAll()
{
    VSLog::appendLog(QStringLiteral("Resetting all Wayfold paths..."));
    refreshWhenDone(services().agentCalls().start(AgentCall::task(QStringLiteral("0"), kWayfoldID), services().selectedRows(), this));
    model()->changeValues([](QList<Wayfold::Group> &tree) {
        for (Wayfold::Group &group : tree)
            group.resetValues();
    });
}

// The selection is read when the source has answered, not when the sync starts, and the source's
// dictionary is passed on unchanged. The refresh belongs to the second job, so the tree is read
// after the writing has ended.
void WayfoldController::syncFrom(const ClientRow &source)
{
    VSLog::appendLog(QStringLiteral("Syncing Wayfold paths from host %@"), source.name);
    startFetch(services().agentCalls(), AgentCall::fetch(AgentSelector::wayfoldPaths), {source}, this, m_source,
               [this](const FanOutJob &job) {
                   // Without an outcome the value is an invalid QVariant, whose type is not a map,
                   // so it ends in the same branch as an unusable reply: nothing is written and no
                   // refresh starts.
                   const QVariant paths = job.outcomes().isEmpty() ? QVariant() : job.outcomes().cbegin()->reply;
                   if (job.isCancelled() || paths.typeId() != QMetaType::QVariantMap) {
                       VSLog::appendLog(QStringLiteral("Error: no data returned from task."));
                       return;
                   }
                   VSLog::appendLog(QStringLiteral("Setting Wayfold paths..."));
                   refreshWhenDone(services().agentCalls().start(AgentCall::fetch(AgentSelector::setWayfoldPaths, paths),
                                                                 services().selectedRows(), this));
               });
}
