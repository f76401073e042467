#pragma once

#include "agentrunwatch.h"
#include "softwareupdateitems.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class FanOutJob;
class PanelServices;
class SoftwareUpdateHost;
class SoftwareUpdateModel;

/// The software update window's work without widgets: the listing (the console's own update
/// and every selected workstation's, folded into the outline), and the installation, automatic
/// (each workstation's agent installs with administrator rights, update after update, the
/// window waiting for each agent's report) or manual (the download pages open where a person
/// installs by hand).
///
/// Main thread; nothing here waits for a workstation. `services` and `host` are not owned and
/// outlive the controller.
class SoftwareUpdateController final : public QObject
{
    Q_OBJECT
public:
    SoftwareUpdateController(PanelServices &services, SoftwareUpdateHost &host, QObject *parent = nullptr);

    SoftwareUpdateModel *model() const { return m_model; }

    /// Whether the window shows: a listing that ends while it is hidden publishes nothing.
    void setWindowVisible(bool visible) { m_windowVisible = visible; }
    /// Empties the list and lists the updates anew; one under way is dropped.
    void list();
    bool isListing() const { return m_listing; }
    /// Drops the list (the window closed); a listing under way publishes nothing.
    void clear();

    /// The Install button: the console's own update, alone in the list, goes to the updater at
    /// once; ticked alone beside other rows, it goes there a second later, after the window has
    /// closed; otherwise the automatic or manual installation of the ticked updates.
    void install();
    bool isInstalling() const { return m_installing; }
    /// How long an automatic installation may wait for the agents, per update.
    void setDeadlinePerUpdate(std::chrono::milliseconds deadline) { m_deadlinePerUpdate = deadline; }

Q_SIGNALS:
    void listingChanged(bool listing);
    /// A listing published its rows; `empty`: nothing anywhere ("No updates found").
    void listed(bool empty);
    void progressStarted(int maximum);
    void progressStatus(const QString &text);
    void progressStep();
    /// The automatic installation ended: the sheet closes; `outcome` names the workstations
    /// where an update failed, was not reached or never finished.
    void installationFinished(const AgentRunOutcome &outcome);
    /// The window closes without fetching the configurations again (the agents or the console
    /// restart after their update).
    void closeWindow();
    /// The manual installation has opened every download page: each workstation's agent told
    /// that it opened its address.
    void manualInstallationStarted();
    /// The manual installation ended with pages that did not open: `outcome` names the
    /// workstations that refused (with the agent's reason), were not reached or never told.
    void manualInstallationFailed(const AgentRunOutcome &outcome);

private:
    /// Host name -> answer of each workstation that answered, in the order of the selection.
    using Answers = QList<std::pair<QString, QVariant>>;
    void publish(const std::optional<QVariantMap> &self, const Answers &answers);
    void installAutomatically(const SoftwareUpdateList::AutomaticPlan &plan);
    void installNext();
    void endInstallation(bool cancelled);
    /// After an update of the agents or of the console: the window closes a second later, then
    /// the console waits for the agents or hands over to the updater.
    void closeAfterUpdate(const SoftwareUpdateList::AutomaticPlan &plan);
    void installManually();
    void manualNext();

    PanelServices &m_services;   // not owned
    SoftwareUpdateHost &m_host;  // not owned
    SoftwareUpdateModel *m_model;   // a child
    bool m_windowVisible = true;

    // The listing: the self check and the workstations' answers, both awaited.
    quint64 m_listingGeneration = 0;
    bool m_listing = false;
    QPointer<FanOutJob> m_listJob;

    // The automatic installation.
    bool m_installing = false;
    bool m_handingOver = false;   // the second before the window closes after an update
    std::chrono::milliseconds m_deadlinePerUpdate;
    std::chrono::steady_clock::time_point m_deadline;
    SoftwareUpdateList::AutomaticPlan m_plan;
    qsizetype m_nextItem = 0;
    AgentRunOutcome m_outcome;
    QPointer<AgentRunWatch> m_watch;
    QPointer<FanOutJob> m_installJob;
    // The manual installation's calls still to send, one after another.
    QList<SoftwareUpdateList::InstallCall> m_manualCalls;
};
