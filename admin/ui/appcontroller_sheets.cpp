// Groups, the sheets and small windows, preferences, caches and stored passwords.
#include "appcontroller.h"

#include "autorefresh.h"

#include "clientoutlinemodel.h"
#include "clientoutlineproxy.h"
#include "clientoutlineview.h"
#include "consolecaches.h"
#include "consoleinfo.h"
#include "credentialssheet.h"
#include "machinesettings.h"
#include "mainwindow.h"
#include "manualconnectionsheet.h"
#include "propertylist.h"
#include "smallwindows.h"
#include "startupdecisions.h"
#include "vsalert.h"
#include "vsauthorization.h"
#include "vslocalpaths.h"
#include "vslog.h"
#include "wirevalue.h"
#include "vsservicegroup.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

void AppController::addServiceGroup()
{
    // The core creates the group and the outline only looks it up afterwards by name, so a null
    // result leaves nothing to show or edit.
    const auto group = m_core->addServiceGroup();
    if (!group)
        return;
    // The new group's name is edited in place at once, its text selected.
    ClientOutlineView *view = m_window->serviceOutlineView();
    // The view works on the proxy's indexes, so the source model's index has to be mapped before
    // the view can use it.
    const QModelIndex index = m_outlineProxy->mapFromSource(m_outlineModel->indexOfGroup(group->state().name));
    // The index is invalid when the model does not know the name or the proxy leaves the row out.
    // The group then exists in the core all the same; only the editing in place is skipped.
    if (!index.isValid())
        return;
    view->scrollTo(index);
    view->setCurrentIndex(index);
    view->edit(index);
}

// Turns the selected rows into core objects in the order they appear on screen, then hands them to
// the core in one call. Everything is resolved first because plain model indexes do not survive a
// change to the model.
void AppController::removeSelectedRows()
{
    ClientOutlineView *view = m_window->serviceOutlineView();
    QModelIndexList selected = view->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    // A selection model reports rows in no promised order, so they are sorted by their top edge in
    // the view.
    std::sort(selected.begin(), selected.end(), [view](const QModelIndex &a, const QModelIndex &b) {
        return view->visualRect(a).top() < view->visualRect(b).top();
    });
    QList<AdminCore::OutlineItem> rows;
    for (const QModelIndex &index : std::as_const(selected)) {
        // Rows that are neither a client nor a group are passed over, as are rows whose service or
        // group can no longer be found. The list given to the core can therefore be shorter than
        // the selection, or empty.
        const auto kind = ClientOutlineModel::Kind(index.data(ClientOutlineModel::KindRole).toInt());
        if (kind == ClientOutlineModel::Kind::Client) {
            if (ServicePtr service = serviceFor(index.data(ClientOutlineModel::ClientRowRole).value<ClientRow>()))
                rows << service;
        } else if (kind == ClientOutlineModel::Kind::Group) {
            if (const auto group = groupNamed(index.data(ClientOutlineModel::GroupNameRole).toString()))
                rows << group;
        }
    }
    // The selection goes before the rows do, so that it does not move on to a neighbouring row
    // while the core removes them.
    view->clearSelection();
    m_core->removeServiceGroupRows(rows);
    updateSelectedComputerStatus();
    // Starts the delayed selection refresh. Further changes within its 1500 milliseconds restart
    // the wait, so a series of removals ends in one refresh.
    m_autoRefresh->selectionChanged();
}

void AppController::showManualConnectionDialog()
{
    m_manualSheet->showManualConnectionDialog();
}

void AppController::showAboutDialog()
{
    // The window is built on first use and kept, so the versions and the public key are read at
    // that time and not on later calls.
    if (!m_about) {
        m_about = new AboutWindow(ConsoleInfo::objectForInfoDictionaryKey(QStringLiteral("CFBundleShortVersionString")).toString(),
                                  ConsoleInfo::objectForInfoDictionaryKey(QStringLiteral("CFBundleVersion")).toString(),
                                  m_window.get());
        m_about->setConsoleKey(m_core->publicKeyText());
    }
    m_about->show();
    // On a window that is already open, show() changes nothing; raise() and activateWindow() bring
    // it forward from behind others.
    m_about->raise();
    m_about->activateWindow();
}

void AppController::showPreferences()
{
    // The box is set from the stored setting at every opening, so it does not depend on what the
    // window showed last.
    m_preferences->adminPasswordBox()->setChecked(StartupDecisions::requiresAdminPassword());
    m_preferences->show();
    m_preferences->raise();
    m_preferences->activateWindow();
}

void AppController::showFirstRunSheet()
{
    m_firstRun->show();
    m_firstRun->raise();
}

// Changes one key of the machine's settings: the file is read, a changed copy is staged in the
// temporary directory, and an install command run with administrator rights puts it in place. By
// the time this runs the box already shows the new state, so the failures caught here set it back
// to the opposite of `on`.
void AppController::prefsToggleAdminPass(bool on)
{
    QCheckBox *box = m_preferences->adminPasswordBox();
    // The setting is the machine's, in a file only root may change: any change needs an
    // administrator, turning it on as well.
    VSAuthorization &rights = VSAuthorization::sharedController(true);
    // The controller is shared, so the prompt is set for this use, with the preferences window
    // passed to the question.
    rights.setCredentialPrompt([this] { return askForAdministrator(m_preferences); });
    // Held until the method returns, so that asking for the rights and using them form one step
    // for whoever else takes this lock.
    std::scoped_lock lock(rights.authorizationLock());
    if (!rights.authStart()) {
        box->setChecked(!on);
        return;
    }
    const QString settingsFile = MachineSettings::settingsFile();
    QVariantMap settings;
    // A missing file is normal and means starting from an empty dictionary. A file that exists but
    // cannot be read ends the change, since going on would replace its other settings with this
    // single key.
    if (QFileInfo::exists(settingsFile)) {
        const auto read = PropertyList::readDictionary(settingsFile, 1024 * 1024);
        if (!read.ok()) {
            VSLog::appendLog(QStringLiteral("Unable to read %@: %@"), settingsFile, read.errorText());
            box->setChecked(!on);
            return;
        }
        settings = read.value();
    }
    // The value is stored as the text "1" or "0", not as a boolean; the other keys read above stay
    // as they were.
    settings.insert(StartupDecisions::kRequireAdminPassword, on ? QStringLiteral("1") : QStringLiteral("0"));
    // The unique part of the name keeps two changes from writing to the same staged file.
    const QString staged = QDir(VSLocalPaths::tempDirectory()).filePath(QStringLiteral("settings-%1.plist").arg(VSLocalPaths::uuid()));
    if (!PropertyList::writeFile(staged, settings).ok()) {
        box->setChecked(!on);
        return;
    }
    // Put in place as root, owned by root and readable by all.
    const int started = rights.authExecTask(QStringLiteral("/usr/bin/install"),
                                            {QStringLiteral("-D"), QStringLiteral("-o"), QStringLiteral("root"), QStringLiteral("-g"),
                                             QStringLiteral("root"), QStringLiteral("-m"), QStringLiteral("644"), staged, settingsFile});
    if (started != 0)
        box->setChecked(!on);
}

void AppController::trashCaches()
{
    const int answer = VSAlert::alertSheetWithMessageText(
        QStringLiteral("Are you sure you wish to clear caches?"), QStringLiteral("Clear Caches"), QStringLiteral("Cancel"),
        QString(), QStringLiteral("This will reset all caches for this application including service icons and Faultlens logs."),
        m_window.get(), true);
    // 1 stands for the first button, "Clear Caches"; any other answer leaves the caches alone.
    if (answer != 1)
        return;
    // Used in the messages only: trashCaches() takes no path and finds its directory itself, so
    // changing this text does not change what is cleared.
    const QString folder = VSLocalPaths::cacheDirectory(true) + QStringLiteral("/Mendwick Network Admin");
    // There is no default case, so a compiler with switch warnings on can point out an outcome
    // that has no message yet.
    switch (ConsoleCaches::trashCaches()) {
    case ConsoleCaches::TrashOutcome::Missing:
        VSAlert::alertSheetWithMessageText(
            QStringLiteral("No caches to clean"),
            QStringLiteral("It would appear that caches have already been cleaned or a permissions issue is preventing the "
                           "application from writing to the directory %1.")
                .arg(folder),
            m_window.get());
        break;
    case ConsoleCaches::TrashOutcome::Trashed:
        VSAlert::alertSheetWithMessageText(QStringLiteral("Caches successfully cleaned"), QStringLiteral("Please empty your Trash."),
                                           m_window.get());
        break;
    case ConsoleCaches::TrashOutcome::Failed:
        VSAlert::alertSheetWithMessageText(QStringLiteral("Unable to clean caches"),
                                           QStringLiteral("Please check your permissions for the directory %1.").arg(folder),
                                           m_window.get());
        break;
    }
}

void AppController::securityRemovePasswords()
{
    m_core->securityRemovePasswords();
}
