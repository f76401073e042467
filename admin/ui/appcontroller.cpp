/*
 * Builds the console's main window, menus and sheets over an AdminCore and keeps them in step with
 * it. The constructor creates the core and the window, connects the two and then starts the core;
 * awakeFromNib follows, filling the tool list, showing the window and running the start-up checks.
 * Menu and toolbar commands are actions kept by name, while the core's signals drive the status
 * text, progress bar, error button and computer list. The status methods and the Cancel button
 * share m_waitingForRelaunch, which keeps the bar up while nothing is being processed.
 */
#include "appcontroller.h"

#include "autorefresh.h"
#include "badgecelldelegate.h"
#include "clientoutlinemodel.h"
#include "clientoutlineproxy.h"
#include "clientoutlineview.h"
#include "clientrowmarks.h"
#include "consolecaches.h"
#include "consoleextensions.h"
#include "consoleimages.h"
#include "consoleinfo.h"
#include "consolepanel.h"
#include "credentialssheet.h"
#include "helplinks.h"
#include "infopanel.h"
#include "mainwindow.h"
#include "manualconnectionsheet.h"
#include "panelregistry.h"
#include "panelservices.h"
#include "progresssheet.h"
#include "servicemenu.h"
#include "smallwindows.h"
#include "startupdecisions.h"
#include "statusline.h"
#include "toollistmodel.h"
#include "vsservicegroup.h"
#include "vsalert.h"
#include "widgetalerts.h"
#include "widgetfilechooser.h"
#include "vsauthorization.h"
#include "vslog.h"
#include "wirevalue.h"
#include "workerthreads.h"
#include "workspace.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMetaMethod>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

AppController::AppController(Options options) : m_options(std::move(options))
{
    // The crash callback, applicationDidCrashWithLog, uses no member, so it needs nothing of what
    // the constructor builds further down.
    if (m_options.crashCheckAndLog) {
        VSBugReporter::startBugReporterWithDelegate(this);
        VSLog::createNewLog();
    }
    m_core = std::make_unique<AdminCore>(m_options.core);
    m_workers = WorkerThreads::create();
    // Must exist before connectCore(), whose handlers write client rows into its model.
    m_serviceMenu = new ServiceMenu(this);
    buildWindow();
    // Connected before start(), so that nothing the core announces while starting is missed. The
    // window has to be complete by then, because the handlers reach straight into its widgets and
    // sheets.
    connectCore();
    m_core->start();
    // Comes last, so that extensions receive a controller whose window, actions and core are in
    // place.
    ConsoleExtensions::installAll(*this);
}

AppController::~AppController()
{
    // Nothing of the window is asked any more; running work is cancelled, and the workers this
    // controller started end within their calls' time-outs.
    m_core->setCredentialsPrompt(nullptr);
    // The order matters: refreshes stop first so that they start no new work, running work is then
    // cancelled, and the workers are waited for while the window and the core still exist.
    m_autoRefresh->clear();
    m_core->setProcessingCancelled();
    m_workers->shutDown();
    m_workers->waitForAll(std::chrono::seconds(30));
    // The window goes before the core, because its sheets hold closures and a pointer that reach
    // into the core.
    m_window.reset();
    m_core.reset();
}

QWidget *AppController::window()
{
    return m_window.get();
}

Alerts &AppController::alerts()
{
    return *m_alerts;
}

FileChooser &AppController::fileChooser()
{
    return *m_fileChooser;
}

QString AppController::friendlyServiceName(const QString &hostname)
{
    return AdminCore::friendlyServiceName(hostname);
}

// ---- start-up ------------------------------------------------------------------------------------

void AppController::applicationDidCrashWithLog(const QString &crashLogPath)
{
    Q_UNUSED(crashLogPath)
    ConsoleCaches::clearAfterCrash();
}

// Second stage of the start, after construction. Returns false when the administrator's
// authorization is required but not obtained; the tool list is then still empty and the window has
// not been shown. The counter lets the body run on the first call only.
bool AppController::awakeFromNib()
{
    if (++m_awakeCount != 1)
        return true;
    if (m_options.adminGate && StartupDecisions::requiresAdminPassword()) {
        m_preferences->adminPasswordBox()->setChecked(true);
        VSAuthorization &rights = VSAuthorization::sharedController(true);
        // Set before authStart(), so that the authorization has a way to ask for the
        // administrator's credentials.
        rights.setCredentialPrompt([this] { return askForAdministrator(m_window.get()); });
        if (!rights.authStart())
            return false;
    }
    // The tool list, with its first tool shown at once.
    VSLog::appendLog(QStringLiteral("Populating tasks..."));
    m_window->taskCollectionView()->setModel(m_toolModel);
    // Connected after setModel(), because a Qt view gets a new selection model with each model; a
    // connection made earlier would stay on the old one.
    connect(m_window->taskCollectionView()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AppController::toolSelectionChanged);
    selectToolRow(0);
    // Called directly as well, so that the first tool's panel appears even if selecting the row
    // raised no change.
    toolSelectionChanged();

    refreshErrorLabel();
    updateSelectedComputerStatus();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();

    if (m_options.firstRunSheet
        && StartupDecisions::showsFirstRun(m_core->defaults().objectForKey(QStringLiteral("firstRun")))) {
        // The flag is stored as false and written out at once, so the decision at the next start
        // already sees it.
        showFirstRunSheet();
        m_core->defaults().setObject(false, QStringLiteral("firstRun"));
        m_core->defaults().synchronize();
    }
    if (m_options.updateCheck) {
        ConsoleDefaults &defaults = m_core->defaults();
        // Decided from three values: the startup setting, the update version remembered in the
        // defaults and this program's own CFBundleVersion. A known update is just marked with a
        // count of 1, without a new check.
        switch (StartupDecisions::updateCheck(defaults.objectForKey(QStringLiteral("SUCheckAtStartup")),
                                              defaults.objectForKey(QStringLiteral("availableUpdateVersion")),
                                              m_core->objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")))) {
        case StartupDecisions::UpdateCheck::None:
            break;
        case StartupDecisions::UpdateCheck::MarkAvailable:
            m_core->setSoftwareUpdateCount(1, QStringLiteral("###self###"));
            break;
        case StartupDecisions::UpdateCheck::StartCheck:
            ConsoleExtensions::startUpdateCheck(*this);
            break;
        }
    }
    return true;
}

// Creates the window first, since the alerts, file chooser, actions and sheets attach to it. Needs
// m_core to exist already, because the sheets read its defaults and register with it.
void AppController::buildWindow()
{
    m_window = std::make_unique<MainWindow>();
    m_alerts = std::make_unique<WidgetAlerts>(m_window.get());
    m_fileChooser = std::make_unique<WidgetFileChooser>(m_window.get());
    m_toolModel = new ToolListModel(this);
    // The automatic refresh gets four questions instead of values, so that it reads the state
    // afresh when it asks: whether the application is active, whether the "autoRefresh" default is
    // exactly 1, whether the core is processing and whether it is installing an update.
    m_autoRefresh = new AutoRefresh({[] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                                     [this] {
                                         return integerOf(
                                                    m_core->defaults().objectForKey(QStringLiteral("autoRefresh")))
                                                == 1;
                                     },
                                     [this] { return m_core->isProcessing(); },
                                     [this] { return m_core->isInstallingUpdate(); }},
                                    this);
    buildActions();
    buildOutline();
    buildSheets();

    // Refers to the "refresh" action, so buildActions() must have run before.
    connect(m_autoRefresh, &AutoRefresh::refreshEnabledChanged, this,
            [this](bool enabled) { action(QStringLiteral("refresh"))->setEnabled(enabled); });
    // Starts disabled; m_autoRefresh switches it on through the connection above.
    action(QStringLiteral("refresh"))->setEnabled(false);
    connect(m_window->statusCancelBtn(), &QPushButton::clicked, this, [this] {
        VSLog::appendLog(QStringLiteral("Status progress canceled"));
        // Cleared before the final status update, which hides the bar and this button only while
        // the flag is off and the core is not processing.
        m_waitingForRelaunch = false;
        m_core->cancelProgress();
        m_progressSheet->cancelProgress();
        // Every panel's spinner stops with it.
        for (ConsolePanel *panel : std::as_const(m_panels))
            panel->cancelProgress();
        updateSelectedComputerStatus();
    });
    connect(m_window->statusErrorBtn(), &QPushButton::clicked, this, &AppController::errorLogRequested);
}

// Creates every command as a named action and places it in the toolbar and menus. The names are
// the keys under which action() finds them later, so renaming one here means changing its lookups
// too.
void AppController::buildActions()
{
    // Builds one action, owned by the controller, and files it in m_actions. `slot` may be a
    // member function or a closure; a second action under the same name would replace the first in
    // the map.
    const auto make = [this](const QString &name, const QString &text, auto slot, const QKeySequence &keys = {}) {
        auto *action = new QAction(text, this);
        action->setObjectName(name);
        if (!keys.isEmpty())
            action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        m_actions.insert(name, action);
        return action;
    };

    QAction *refresh = make(QStringLiteral("refresh"), QStringLiteral("Refresh"), &AppController::refresh,
                            QKeySequence::Refresh);
    refresh->setIcon(ConsoleImages::icon(QStringLiteral("Refresh")));
    QAction *info = make(QStringLiteral("showInfo"), QStringLiteral("Info"), &AppController::showInfo,
                         QKeySequence(QStringLiteral("Ctrl+I")));
    info->setIcon(ConsoleImages::icon(QStringLiteral("Info")));
    // Disabled until there is something to act on; the same object sits in the toolbar and in the
    // Computer menu, so one change of its state shows in both.
    info->setEnabled(false);
    QAction *cancel = make(QStringLiteral("cancelMaintenance"), QStringLiteral("Cancel Maintenance"),
                           &AppController::cancelMaintenance);
    cancel->setIcon(ConsoleImages::icon(QStringLiteral("CancelMaintenance")));
    cancel->setEnabled(false);
    QToolBar *toolbar = m_window->toolbar();
    toolbar->addAction(refresh);
    toolbar->addAction(info);

    QMenu *file = m_window->fileMenu();
    file->addAction(make(QStringLiteral("showManualConnectionDialog"), QStringLiteral("Connect to Computer..."),
                         &AppController::showManualConnectionDialog, QKeySequence(QStringLiteral("Ctrl+K"))));
    file->addAction(make(QStringLiteral("addServiceGroup"), QStringLiteral("New Group"), &AppController::addServiceGroup,
                         QKeySequence(QStringLiteral("Ctrl+Shift+N"))));
    file->addSeparator();
    file->addAction(make(QStringLiteral("showPreferences"), QStringLiteral("Preferences..."),
                         &AppController::showPreferences, QKeySequence::Preferences));
    file->addAction(make(QStringLiteral("trashCaches"), QStringLiteral("Clear Caches..."), &AppController::trashCaches));
    file->addAction(make(QStringLiteral("securityRemovePasswords"), QStringLiteral("Remove Stored Passwords..."),
                         &AppController::securityRemovePasswords));
    file->addSeparator();
    file->addAction(make(QStringLiteral("closeWindow"), QStringLiteral("Close Window"), [this] { m_window->close(); },
                         QKeySequence::Close));
    // Closes the windows instead of ending the event loop outright, so a window can still refuse
    // its close event.
    file->addAction(make(QStringLiteral("quit"), QStringLiteral("Quit Mendwick Network Admin"),
                         [] { QApplication::closeAllWindows(); }, QKeySequence::Quit));

    QMenu *computer = m_window->computerMenu();
    computer->addAction(info);
    computer->addAction(make(QStringLiteral("menuRefreshClientInfo"), QStringLiteral("Refresh Info"),
                             &AppController::menuRefreshClientInfo));
    computer->addAction(make(QStringLiteral("menuReconnect"), QStringLiteral("Reconnect"), &AppController::menuReconnect));
    computer->addSeparator();
    computer->addAction(make(QStringLiteral("menuRestartClient"), QStringLiteral("Restart Client"),
                             &AppController::menuRestartClient));
    computer->addAction(make(QStringLiteral("menuStopClient"), QStringLiteral("Stop Client"), &AppController::menuStopClient));
    computer->addAction(make(QStringLiteral("menuDisconnect"), QStringLiteral("Disconnect"), &AppController::menuDisconnect));
    computer->addSeparator();
    computer->addAction(cancel);

    QMenu *windows = m_window->windowMenu();
    windows->addAction(make(QStringLiteral("showMainWindow"), QStringLiteral("Mendwick Network Admin"), [this] {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
    }));

    QMenu *help = m_window->helpMenu();
    const QString version = ConsoleInfo::objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString();
    // Makes the slot for one help page. Page and version are captured by value, because the
    // closure runs long after this method has returned.
    const auto open = [this, version](HelpLinks::Page page) {
        return [this, page, version] {
            const auto opened = Workspace::openURL(HelpLinks::address(page, version));
            if (!opened.ok())
                VSAlert::alertSheetWithMessageText(QStringLiteral("Unable to open the page"), opened.errorText(),
                                                   m_window.get());
        };
    };
    help->addAction(make(QStringLiteral("helpUserManual"), QStringLiteral("Mendwick Network Admin User Manual"), [this] {
        const QString manual = HelpLinks::userManualPath();
        // An empty path means that the manual was not found; a file that is found but cannot be
        // opened gets its own alert with the system's error text.
        if (manual.isEmpty()) {
            alerts().show({QStringLiteral("The user manual is not installed."),
                           QStringLiteral("\"Mendwick Network Admin User Manual.pdf\" was not found in the program's "
                                          "Resources folder.")},
                          this, {});
            return;
        }
        if (const auto opened = Workspace::openFile(manual); !opened.ok())
            alerts().show({QStringLiteral("Unable to open the user manual"), opened.errorText()}, this, {});
    }));
    help->addSeparator();
    help->addAction(make(QStringLiteral("helpNetAdminHome"), QStringLiteral("Mendwick Network Admin Home Page"),
                         open(HelpLinks::Page::NetAdminHome)));
    help->addAction(make(QStringLiteral("helpMendwickHome"), QStringLiteral("Mendwick Home Page"),
                         open(HelpLinks::Page::MendwickHome)));
    help->addAction(make(QStringLiteral("helpVSHome"), QStringLiteral("Vellastone Home Page"), open(HelpLinks::Page::Home)));
    help->addAction(make(QStringLiteral("helpSuggestFeature"), QStringLiteral("Suggest a Feature..."),
                         open(HelpLinks::Page::SuggestFeature)));
    help->addAction(make(QStringLiteral("helpReportBug"), QStringLiteral("Report a Bug..."), open(HelpLinks::Page::ReportBug)));
    help->addSeparator();
    help->addAction(make(QStringLiteral("checkForUpdates"), QStringLiteral("Check for Updates..."),
                         [this] { Q_EMIT checkForUpdatesRequested(); }));
    help->addAction(make(QStringLiteral("showAboutDialog"), QStringLiteral("About Mendwick Network Admin"),
                         &AppController::showAboutDialog));

    // The add button's menu and the remove button.
    QMenu *add = m_window->addPopUp();
    // The same action objects as in the File menu, so text, shortcut and enabled state stay common
    // to both places.
    add->addAction(action(QStringLiteral("addServiceGroup")));
    add->addAction(action(QStringLiteral("showManualConnectionDialog")));
    connect(m_window->addButton(), &QToolButton::clicked, this, [this] {
        QToolButton *button = m_window->addButton();
        // The point (0, height) is the button's lower left corner: for a button 24 pixels high,
        // the menu opens at (0, 24) below its top, translated to screen coordinates.
        m_window->addPopUp()->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
    connect(m_window->removeButton(), &QToolButton::clicked, this, &AppController::removeSelectedRows);
}

// Creates the sheets over the main window. The progress sheet comes first because the credentials
// sheet is given a pointer to it.
void AppController::buildSheets()
{
    m_progressSheet = new ProgressSheet([this] { m_core->cancelProgress(); }, m_window.get());
    // The core is told when the sheet opens and when it ends, so it can take the sheet into
    // account in its processing state.
    m_progressSheet->setProcessingHooks([this] { m_core->progressSheetOpened(); }, [this] { m_core->progressSheetEnded(); });
    m_credentialsSheet = new CredentialsSheet(m_window.get(), m_progressSheet);
    m_credentialsSheet->setAnswers(m_core.get());
    // The keyring box remembers its last state in the defaults.
    QCheckBox *keychain = m_credentialsSheet->keychainBox();
    // Set before the signal is connected, so restoring the saved state does not write it back. A
    // value other than 1, or none, leaves the box unchecked.
    keychain->setChecked(integerOf(m_core->defaults().objectForKey(QStringLiteral("authAddKeychain"))) == 1);
    connect(keychain, &QCheckBox::toggled, this, [this](bool on) {
        m_core->defaults().setObject(on ? 1 : 0, QStringLiteral("authAddKeychain"));
        m_core->defaults().synchronize();
    });
    // From here on the core asks for credentials through this sheet; the destructor takes the
    // prompt away again before anything is torn down.
    m_core->setCredentialsPrompt(m_credentialsSheet);

    m_manualSheet = new ManualConnectionSheet(
        [this](const QString &name, const QString &address, const QString &port) {
            // Translates the core's answer into the sheet's own outcome. Only an added computer
            // touches the window; Invalid leaves the switch and reaches the return at the end.
            switch (m_core->submitManualConnection(name, address, port)) {
            case AdminCore::ManualConnectionResult::Added:
                updateSelectedComputerStatus();
                m_autoRefresh->selectionChanged();
                return ManualConnectionSheet::Outcome::Added;
            case AdminCore::ManualConnectionResult::Duplicate:
                return ManualConnectionSheet::Outcome::Duplicate;
            case AdminCore::ManualConnectionResult::Invalid:
                break;
            }
            return ManualConnectionSheet::Outcome::Invalid;
        },
        m_window.get());
    m_infoPanel = new InfoPanel(m_window.get());
    m_preferences = new PreferencesWindow(m_window.get());
    connect(m_preferences, &PreferencesWindow::adminPasswordToggled, this, &AppController::prefsToggleAdminPass);
    m_firstRun = new FirstRunSheet(m_window.get());
}

// Ties the core's signals to the window. Each handler has this controller as its context object,
// so Qt drops the connections once it is destroyed.
void AppController::connectCore()
{
    connect(m_core.get(), &AdminCore::notificationPosted, this, &AppController::handleNotification);
    connect(m_core.get(), &AdminCore::statusProgressChanged, this, &AppController::statusProgressChanged);
    connect(m_core.get(), &AdminCore::isProcessingChanged, this, &AppController::processingChanged);
    // A changed list is reconciled as a whole, whereas a single added service just gets its own
    // row below. Both then renew the status text and let the automatic refresh look at the
    // selection again.
    connect(m_core.get(), &AdminCore::serviceListChanged, this, [this] {
        reconcileServiceMenu();
        updateSelectedComputerStatus();
        m_autoRefresh->selectionChanged();
    });
    connect(m_core.get(), &AdminCore::serviceAdded, this, [this](const ServicePtr &service) {
        m_serviceMenu->model()->addClient(service->row());
        updateSelectedComputerStatus();
        m_autoRefresh->selectionChanged();
    });
    connect(m_core.get(), &AdminCore::serviceRemoved, this, &AppController::serviceRemoved);
    connect(m_core.get(), &AdminCore::crashLogReported, this, &AppController::displayCrashDialogForClient);
}

// Dispatches by notification name; names not listed here are ignored, as this signal also serves
// other listeners such as CoreAgentReports.
void AppController::handleNotification(const ConsoleNotification &notification)
{
    if (notification.name == ConsoleNotificationName::errorLabelRefresh)
        refreshErrorLabel();
    else if (notification.name == ConsoleNotificationName::progressIncrement)
        m_progressSheet->incrementProgress();
    else if (notification.name == ConsoleNotificationName::adminOutdated)
        adminIsOutdated(notification);
    else if (notification.name == ConsoleNotificationName::serviceRefresh) {
        // The row needs a service, but the actions are updated even without one.
        if (notification.service)
            m_serviceMenu->model()->updateClient(notification.service->row());
        updateClientActions();
    }
}

// Offers an update when a client expects a newer console. The question is put once in this
// controller's lifetime, however many clients complain.
void AppController::adminIsOutdated(const ConsoleNotification &notification)
{
    VSLog::appendLog(QStringLiteral("Admin is outdated."));
    if (!notification.service || m_adminUpdateMessageDisplayed)
        return;
    // Set before the alert, which waits for its answer: another client's notification arriving
    // meanwhile then finds the flag set and opens no second alert.
    m_adminUpdateMessageDisplayed = true;
    const QString text = QStringLiteral(
                             "The client software on %1 is expecting a more recent version of Network Admin. Continued use "
                             "of an outdated version could cause stability issues.\n\nWould you like to update Mendwick "
                             "Network Admin now?")
                             .arg(notification.service->state().name);
    const int answer = VSAlert::alertSheetWithMessageText(QStringLiteral("Mendwick Network Admin is outdated"),
                                                          QStringLiteral("Search for Updates"), QStringLiteral("Ignore"),
                                                          QString(), text, nullptr, true);
    if (answer != 1)
        return;
    // The signal is useful only with a listener. Without one the administrator gets an alert, so
    // the choice is not silently lost.
    if (isSignalConnected(QMetaMethod::fromSignal(&AppController::checkForUpdatesRequested)))
        Q_EMIT checkForUpdatesRequested();
    else
        VSAlert::alertSheetWithMessageText(QStringLiteral("Unable to check for updates"),
                                           QStringLiteral("Selector not initialized."), m_window.get());
}

// ---- the status line, the progress and the error button --------------------------------------------

void AppController::updateSelectedComputerStatus()
{
    // The core keeps servicesAvailable() current with every client change it hears.
    const int selected = m_core->selectedServiceCount();
    const bool processing = m_core->isProcessing();
    // The result is optional: without a value the present text stays. The current text is passed
    // in, so the decision can depend on what is shown now, such as the relaunch notice.
    const auto text = StatusLine::textFor(m_window->statusText()->text(), selected, processing,
                                          m_core->statusProgress().workstations);
    if (text) {
        m_window->statusText()->setText(*text);
        m_waitingForRelaunch = false;   // the notice is gone, and its bar with it
    }
    // Runs after the flag may have been cleared above. With the notice showing and no processing,
    // a new text clears the flag and hides the bar in the same call; without a new text the flag
    // holds and the bar stays.
    if (!processing && !m_waitingForRelaunch) {
        m_window->statusProgressBar()->hide();
        m_window->statusCancelBtn()->hide();
    }
}

// Shows the relaunch notice with a busy bar although the core is not processing. The flag protects
// the bar from the status methods until another text replaces the notice or Cancel is pressed.
void AppController::showWaitingForClientsToRelaunch()
{
    m_window->statusText()->setText(StatusLine::kWaitingForRelaunch);
    m_waitingForRelaunch = true;
    QProgressBar *bar = m_window->statusProgressBar();
    // A range from 0 to 0 makes Qt draw a busy indicator without a percentage.
    bar->setRange(0, 0);
    bar->show();
    m_window->statusCancelBtn()->show();
}

QString AppController::statusLineText() const
{
    return m_window->statusText()->text();
}

// Brings the bar in line with the core's progress. It reads the current state from the core, since
// the signal carries no values.
void AppController::statusProgressChanged()
{
    const AdminCore::StatusProgress progress = m_core->statusProgress();
    QProgressBar *bar = m_window->statusProgressBar();
    if (!progress.running) {
        // The end of some other work must not take away the bar that belongs to the relaunch
        // notice.
        if (!m_waitingForRelaunch) {
            bar->hide();
            m_window->statusCancelBtn()->hide();
        }
        updateSelectedComputerStatus();
        return;
    }
    if (progress.indeterminate) {
        bar->setRange(0, 0);
    } else {
        // Range before value, because QProgressBar ignores a value outside its range: going from a
        // maximum of 5 to 10 with value 7, the reverse order would lose the 7.
        bar->setRange(0, progress.maximum);
        bar->setValue(progress.value);
    }
    bar->show();
    m_window->statusCancelBtn()->show();
    updateSelectedComputerStatus();
}

void AppController::processingChanged(bool processing)
{
    // The argument is not needed, as updateSelectedComputerStatus() asks the core itself.
    Q_UNUSED(processing)
    m_autoRefresh->processingChanged();
    updateSelectedComputerStatus();
}

// Shows the length of the error queue: 1 gives "1 error", 2 gives "2 errors", and with 0 the
// button is hidden.
void AppController::refreshErrorLabel()
{
    const int count = int(m_core->errors()->errorQueue().size());
    QPushButton *button = m_window->statusErrorBtn();
    button->setText(QStringLiteral("%1 error%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s")));
    button->setVisible(count > 0);
}

// ---- background work -------------------------------------------------------------------------------

void AppController::inBackground(const QString &name, std::function<void()> work)
{
    // The destructor waits up to 30 seconds for the workers before it frees the window and the
    // core, so work that uses either has to finish within that time once cancelled.
    m_workers->start(name, std::move(work));
}

// Finds a group among the outline's top items by its exact name. With duplicate names the first
// one wins, and null means no match, so callers have to check. The returned pointer shares
// ownership of the group.
std::shared_ptr<VSServiceGroup> AppController::groupNamed(const QString &name) const
{
    for (const AdminCore::OutlineItem &item : m_core->items()) {
        // An item can also be something other than a group; get_if then yields null, and the test
        // before the name comparison keeps it from being dereferenced.
        if (const auto *group = std::get_if<std::shared_ptr<VSServiceGroup>>(&item); group && (*group)->state().name == name)
            return *group;
    }
    return nullptr;
}
