/*
 * Turns the panel's button presses into agent calls for the rows selected at that moment and feeds
 * the answers back into the backup table. Lock, unlock and trash share sendKeys, which takes its
 * keys from the check boxes held in m_prefs. A refresh runs through fetchCall and then fetched,
 * and a finished backup starts one too. A restore has two stages, one fetch of the archive and
 * then a CallSequence over the targets, with signals reporting its progress.
 */
#include "settlewisecontroller.h"

#include "agentcalls.h"
#include "agentselector.h"
#include "fanoutjob.h"
#include "paneljobs.h"
#include "panelservices.h"
#include "settlewisebackups.h"
#include "vslog.h"

namespace {

const QString kSettlewiseID = QStringLiteral("com.vellastone.settlewise");

} // namespace

SettlewiseController::SettlewiseController(PanelServices &services, QObject *parent)
    : RowsController(services, parent)
{
}

void SettlewiseController::setImageLookup(ImageLookup lookup)
{
    // Both models need the lookup: the first gets a copy, and the last takes the original by move.
    // Moving it in the first call would hand a moved-from lookup to the second.
    model()->setImageLookup(lookup);
    m_prefs.setImageLookup(std::move(lookup));
}

void SettlewiseController::populatePrefs(const QString &preferencesFolder)
{
    VSLog::appendLog(QStringLiteral("Populating Settlewise preference type list..."));
    m_prefs.setTree(SettlewisePrefs::tree(preferencesFolder));
}

QString SettlewiseController::keyList() const
{
    return SettlewisePrefs::keyList(m_prefs.tree());
}

PanelController::Fetch SettlewiseController::fetchCall()
{
    VSLog::appendLog(QStringLiteral("Populating Settlewise backups..."));
    return {AgentCall::fetch(AgentSelector::settlewiseBackups), services().selectedRows()};
}

void SettlewiseController::fetched(const FanOutJob &job)
{
    if (job.targets().isEmpty()) {
        VSLog::appendLog(QStringLiteral("Unable to get backup data."));
        return;
    }
    setRows(SettlewiseBackups::rows(job.repliesByHost()));
}

void SettlewiseController::sendKeys(const QString &logLine, const AgentSelector::Values<1> &operation)
{
    // Read once, so that the log line and the call carry the same string.
    const QString keys = keyList();
    VSLog::appendLog(logLine, keys);
    services().agentCalls().start(AgentCall::execute(operation, keys), services().selectedRows(), this);
}

void SettlewiseController::lock()
{
    sendKeys(QStringLiteral("Locking selected Settlewise prefs: %@"), AgentSelector::settlewiseLockSelected);
}

void SettlewiseController::unlock()
{
    sendKeys(QStringLiteral("Unlocking selected Settlewise prefs: %@"), AgentSelector::settlewiseUnlockSelected);
}

void SettlewiseController::trash()
{
    sendKeys(QStringLiteral("Trashing selected preferences: %@"), AgentSelector::settlewiseTrashSelected);
}

void SettlewiseController::quickTrash()
{
    VSLog::appendLog(QStringLiteral("Settlewise quick trash..."));
    services().agentCalls().start(AgentCall::task(QStringLiteral("0"), kSettlewiseID), services().selectedRows(), this);
}

std::optional<std::pair<QString, QString>> SettlewiseController::openingBackupSheet(bool quick) const
{
    // Comes ahead of the key check, since a quick backup does not depend on the check boxes.
    if (quick) {
        VSLog::appendLog(QStringLiteral("Showing Settlewise quick backup dialog..."));
        return std::nullopt;
    }
    if (keyList().isEmpty())
        return std::pair{QStringLiteral("No items selected"), QStringLiteral("You must select at least one item to backup.")};
    VSLog::appendLog(QStringLiteral("Showing backup dialog for selected preference backup..."));
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> SettlewiseController::backup(const QString &name, int type, bool quick)
{
    // Checked for both kinds of backup before a call is built. The texts go back to the caller;
    // nullopt at the end means the backup was started.
    if (auto refusal = SettlewiseBackups::nameRefusal(name))
        return refusal;
    AgentCall call;
    if (quick) {
        VSLog::appendLog(QStringLiteral("Performing quick backup to %@ of type %i..."), name, type);
        call = AgentCall::execute(AgentSelector::settlewiseBackupType, name, type);
    } else {
        const QString keys = keyList();
        VSLog::appendLog(QStringLiteral("Backing up selected Settlewise preferences: %@"), keys);
        call = AgentCall::execute(AgentSelector::settlewiseBackupSelected, SettlewiseBackups::backupRequest(name, type, keys));
    }
    refreshWhenDone(services().agentCalls().start(call, services().selectedRows(), this));
    return std::nullopt;
}

void SettlewiseController::refreshWhenDone(FanOutJob *job)
{
    // Waits for the job's finished signal, so the new list is asked for after the backup calls
    // have ended rather than while they run.
    connect(job, &FanOutJob::finished, this, &SettlewiseController::refresh);
}

void SettlewiseController::restore(const QVariantMap &entry)
{
    VSLog::appendLog(QStringLiteral("Restoring Settlewise backup %@..."), entry);
    const std::optional<ClientRow> origin = services().rowForHost(entry.value(QStringLiteral("hostname")).toString());
    // Leaving here needs no restoreEnded, because restoreStarted has not been emitted yet. Past
    // that signal, each early exit must emit restoreEnded, or the progress display stays open.
    if (!origin) {
        VSLog::appendLog(QStringLiteral("Unable to get service for selected backup."));
        return;
    }
    // Taken before the fetch and captured by value, so a selection changed while the archive
    // travels does not alter where it is restored.
    const QList<ClientRow> targets = services().selectedRows();
    Q_EMIT restoreStarted(int(targets.size()));
    // The archive is fetched once, before any workstation restores.
    startFetch(services().agentCalls(),
               AgentCall::fetch(AgentSelector::settlewiseBackupData, entry.value(QStringLiteral("path"))), {*origin}, this,
               m_archive, [this, entry, targets](const FanOutJob &job) {
                   // The fetch had origin as its one target, so first() names the host whose reply
                   // holds the archive.
                   const QVariant data = job.repliesByHost().value(job.targets().first().hostName);
                   // A host without a reply gives an invalid QVariant, which fails the type test.
                   // An empty archive ends the restore here as well.
                   if (job.isCancelled() || data.typeId() != QMetaType::QByteArray || data.toByteArray().isEmpty()) {
                       VSLog::appendLog(QStringLiteral("Unable to get data for selected backup."));
                       Q_EMIT restoreEnded();
                       return;
                   }
                   QList<CallSequence::Step> steps = SettlewiseBackups::restoreSteps(entry, data.toByteArray(), targets);
                   if (steps.isEmpty()) {
                       Q_EMIT restoreEnded();
                       return;
                   }
                   Q_EMIT restoreStatus(QStringLiteral("Restoring backup on %1...").arg(steps.first().targets.first().name));
                   CallSequence *sequence = CallSequence::start(services().agentCalls(), steps, this);
                   // Each step's end moves the progress on and names the next workstation.
                   auto done = std::make_shared<int>(0);
                   // The count is shared because the lambda's captures are const: an int held by
                   // value could not be incremented. With three steps, the first end makes it 1
                   // and names steps.at(1), the second makes it 2 and names steps.at(2), and the
                   // third makes it 3, past the list, so no name follows.
                   connect(sequence, &CallSequence::stepEnded, this, [this, steps, done] {
                       Q_EMIT restoreStepped();
                       if (++*done < steps.size())
                           Q_EMIT restoreStatus(QStringLiteral("Restoring backup on %1...").arg(steps.at(*done).targets.first().name));
                   });
                   connect(sequence, &CallSequence::finished, this, &SettlewiseController::restoreEnded);
               });
}
