#pragma once

#include "agentselector.h"
#include "admincore.h"
#include "smallwindows.h"
#include "consolenotification.h"
#include "panelcontext.h"
#include "toolswitching.h"
#include "vsbugreporter.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Alerts;
class FileChooser;
class AutoRefresh;
class ClientOutlineModel;
class ClientOutlineProxy;
class ConsolePanel;
class CredentialsSheet;
class InfoPanel;
class MainWindow;
class PanelServices;
class ManualConnectionSheet;
class ProgressSheet;
class ServiceMenu;
class QAction;
class QKeyEvent;
class QMenu;
class ToolListModel;
class WorkerThreads;
struct ClientRow;

/// The console's controller: it starts the console (crash check, a new log, the core with its
/// clients and groups), builds the main window and its sheets, and gives every widget its
/// behaviour: the client outline with its marks, selection, keys and commands, the tool list and
/// the panel host, the refresh, the status line and both progress displays, the credentials and
/// connection sheets, the information panel, preferences, caches and help. It never calls a
/// workstation on the main thread: remote work runs as jobs of the core or on workers whose
/// answers come back here.
///
/// Main thread. Lives as long as the program's window; destroying it ends the console's work
/// (runs cancelled, clients disconnected, workers joined with a bound).
class AppController final : public QObject, public VSBugReporterDelegate, private ToolSwitchingHost, public PanelContext
{
    Q_OBJECT
public:
    struct Options
    {
        AdminCore::Options core;
        /// Whether the administrator gate, the first-run sheet and the update check run (tests
        /// and pictures turn them off where they are not the subject).
        bool adminGate = true;
        bool firstRunSheet = true;
        bool updateCheck = true;
        /// Whether to check for a crash of the previous run and start a new log (the program);
        /// tests leave both to their own set-up.
        bool crashCheckAndLog = true;
    };

    explicit AppController(Options options);
    AppController() : AppController(Options()) {}
    ~AppController() override;

    /// The start once the window exists (the original's awakeFromNib): the administrator gate,
    /// the tool list with its first tool, the observers, the window shown, the first-run sheet
    /// and the update check. False when administrator rights were required and refused: the
    /// program then quits. Runs once; later calls return true at once.
    bool awakeFromNib();

    // ---- what panels and later windows use (PanelContext) ----------------------------------------
    AdminCore &core() { return *m_core; }
    PanelServices &services() override;
    ConsoleDefaults &defaults() override { return m_core->defaults(); }
    QWidget *window() override;
    Alerts &alerts() override;
    FileChooser &fileChooser() override;
    ProgressSheet &progressSheet() override { return *m_progressSheet; }
    QString friendlyServiceName(const QString &hostname) override;

    MainWindow *mainWindow() const { return m_window.get(); }
    ClientOutlineModel *outlineModel() const { return m_outlineModel; }
    CredentialsSheet *credentialsSheet() const { return m_credentialsSheet; }
    ManualConnectionSheet *manualConnectionSheet() const { return m_manualSheet; }
    InfoPanel *infoPanel() const { return m_infoPanel; }
    PreferencesWindow *preferencesWindow() const { return m_preferences; }
    FirstRunSheet *firstRunSheet() const { return m_firstRun; }
    /// The About window once it was opened; null before.
    AboutWindow *aboutWindow() const { return m_about; }
    AutoRefresh &autoRefresh() const { return *m_autoRefresh; }
    /// The panel of a tool, created on first show; null when none is registered.
    ConsolePanel *panel(const QString &tool) const { return m_panels.value(tool); }
    /// The tool shown now; empty when none.
    QString currentTool() const { return m_currentTool; }
    /// The client menu: one entry per client in the order they came, the client's id as the
    /// entry's data, its name and icon as the client's. Entries stay as they are while the list
    /// changes around them; a client that leaves takes its entry along.
    QMenu *serviceMenu() override;
    /// The same entries as a model, for a pop-up button that picks a client.
    QAbstractItemModel *serviceMenuModel() override;
    /// What choosing an entry of the client menu does (a panel's pop-up that picks a client):
    /// `action` gets the client's id. Replaces the action before; null for none.
    void setSelectorForServiceMenu(std::function<void(quint64 clientId)> action) override;

    // The window's commands and actions, by the operation names they stand for.
    QAction *action(const QString &name) const { return m_actions.value(name); }

    // ---- commands on the selected client (main thread; they never wait for a workstation) --------
    void menuRestartClient();
    void menuStopClient();
    void menuDisconnect();
    void menuReconnect();
    void menuRefreshClientInfo();
    void cancelMaintenance();
    void serviceDoubleClick();
    void serviceOutlineBadgeClicked();
    void showInfo();
    /// Asks for the software update window (softwareUpdateRequested()).
    void showSoftwareUpdate() { Q_EMIT softwareUpdateRequested(); }
    /// An agent reported a crash log of its own last run: its text goes to the maker's
    /// bug-report application (when one is installed) in a temporary file, with the client's name.
    void displayCrashDialogForClient(const ServicePtr &service, const QString &logPath);

    // ---- the selection and the status line -----------------------------------------------------
    /// The client rows the outline has selected, in row order (group members not expanded).
    QList<ClientRow> selectedClientRows() const;
    /// The client of the first selected row; nothing for no selection or a group.
    std::optional<ClientRow> firstSelectedClient() const;
    void updateSelectedComputerStatus();
    QString statusLineText() const;
    /// After an update of the client agents: the status line reads "Waiting for clients to
    /// relaunch..." over a spinning bar with its Cancel, and stays so while no computer is
    /// selected; a selection replaces it, and the Cancel ends the waiting (the bar and the Cancel
    /// go, the notice stays while nothing is selected).
    void showWaitingForClientsToRelaunch();

    // ---- groups, sheets and windows --------------------------------------------------------------
    void addServiceGroup();
    void removeSelectedRows();
    void showManualConnectionDialog();
    void showAboutDialog();
    void showPreferences();
    /// The first-run sheet (also from the Help menu).
    void showFirstRunSheet();
    void trashCaches();
    void securityRemovePasswords();
    /// Turns the machine-wide administrator password at launch on or off; needs administrator
    /// rights, and a refusal leaves the box as it was.
    void prefsToggleAdminPass(bool on);

    // ---- tools ---------------------------------------------------------------------------------
    /// Chooses the tool in the tool list, as a click on it does.
    void selectTool(const QString &name);
    /// The Refresh item: the shown tool's refresh, unless a run is in progress.
    void refresh();

Q_SIGNALS:
    /// The connection troubleshooter is asked for the selected client (its status mark clicked,
    /// a double click on a client that cannot show its information); the troubleshooter window
    /// connects here. (The first failed connection of a run is the core's own signal,
    /// AdminCore::connectionTroubleshooterRequested.)
    void troubleshootConnection();
    /// The software update window is asked for (the error log's "Check for Updates" button);
    /// the window that lists the updates connects here.
    void softwareUpdateRequested();
    /// The error button was clicked; the error log window connects here.
    void errorLogRequested();
    /// "Check for Updates..." was chosen (the Help menu, or the outdated-console alert); the
    /// console's self-update connects here.
    void checkForUpdatesRequested();
    /// The information text of a client arrived (tests and pictures wait for it).
    void infoPopulated();

private:
    // VSBugReporterDelegate
    void applicationDidCrashWithLog(const QString &crashLogPath) override;

    // ToolSwitchingHost
    void clearData() override;
    void selectToolRow(int index) override;
    void showNoPanel() override;
    void showPanel(const ToolTable::Tool &tool) override;
    void runMainOperation(const ToolTable::Tool &tool) override;
    void startFetch(const ToolTable::Tool &tool) override;
    void setRefresh(const ToolTable::Tool *tool) override;

    void buildWindow();
    void buildActions();
    void buildOutline();
    void buildSheets();
    void connectCore();
    void handleNotification(const ConsoleNotification &notification);
    void adminIsOutdated(const ConsoleNotification &notification);
    void toolSelectionChanged();
    void outlineSelectionChanged();
    /// The commands that act on the first selected client follow its state.
    void updateClientActions();
    void refreshErrorLabel();
    void statusProgressChanged();
    void processingChanged(bool processing);
    /// After a change of the list: entries of clients gone leave, clients without one get one.
    void reconcileServiceMenu();
    /// A client left the console: its entry goes, and the information panel closes when it
    /// shows that client.
    void serviceRemoved(const ServicePtr &service);
    bool outlineKeyDown(QKeyEvent *event);
    ConsolePanel *panelFor(const QString &tool);
    ServicePtr serviceFor(const ClientRow &row) const;
    void executeOn(const ClientRow &row, const AgentSelector::Values<0> &operation);
    /// Runs `work` on a worker; nothing runs once the console is going.
    void inBackground(const QString &name, std::function<void()> work);
    std::shared_ptr<VSServiceGroup> groupNamed(const QString &name) const;

    const Options m_options;
    std::unique_ptr<AdminCore> m_core;
    std::unique_ptr<PanelServices> m_panelServices;   // over m_core, for the panels
    std::shared_ptr<WorkerThreads> m_workers;
    std::unique_ptr<MainWindow> m_window;
    ServiceMenu *m_serviceMenu = nullptr;               // owned by this controller (QObject child)
    std::unique_ptr<Alerts> m_alerts;
    std::unique_ptr<FileChooser> m_fileChooser;
    ClientOutlineModel *m_outlineModel = nullptr;       // owned by this controller (QObject child)
    ClientOutlineProxy *m_outlineProxy = nullptr;       // owned by this controller (QObject child)
    ToolListModel *m_toolModel = nullptr;               // owned by this controller (QObject child)
    ProgressSheet *m_progressSheet = nullptr;           // owned by the window (its child)
    CredentialsSheet *m_credentialsSheet = nullptr;     // owned by the window
    ManualConnectionSheet *m_manualSheet = nullptr;     // owned by the window
    InfoPanel *m_infoPanel = nullptr;                   // owned by the window
    PreferencesWindow *m_preferences = nullptr;         // owned by the window
    FirstRunSheet *m_firstRun = nullptr;                // owned by the window
    QPointer<AboutWindow> m_about;
    AutoRefresh *m_autoRefresh = nullptr;               // owned by this controller (QObject child)
    QHash<QString, QAction *> m_actions;                // owned by this controller (QObject children)
    QHash<QString, ConsolePanel *> m_panels;            // owned by the panel area
    QString m_currentTool;
    int m_awakeCount = 0;
    bool m_adminUpdateMessageDisplayed = false;
    bool m_waitingForRelaunch = false;   // the status bar spins for the relaunch notice
    quint64 m_infoRequest = 0;                          // the info panel's latest request
    quint64 m_infoClient = 0;                           // the client the info panel shows
};
