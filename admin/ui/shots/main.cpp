// Pictures of the console as its user sees it, for scripts/shots: the real window on a real X
// server (Xvfb, the xcb platform) against the demo agents that the script started and listed in
// the console's defaults. Each picture is taken once what it shows has arrived.
//   console-shots <output-folder>
// Writes PNG files and prints one line per picture; exits 1 when a picture could not be taken
// as asked (what was missing is printed).
#include "appcontroller.h"
#include "clientoutlinemodel.h"
#include "clientoutlineview.h"
#include "consolepanel.h"
#include "credentialssheet.h"
#include "infopanel.h"
#include "mainwindow.h"
#include "manualconnectionsheet.h"
#include "panelregistry.h"
#include "progresssheet.h"
#include "shotregistry.h"
#include "vsservicegroup.h"
#include "smallwindows.h"
#include "systemfacts.h"
#include "vsservice.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>

namespace {

int g_failures = 0;

void settle(int milliseconds = 400)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool waitFor(const std::function<bool()> &condition, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// The screen as the X server shows it, over the given windows (the main window with what is on
// top of it: sheets, panels).
void picture(const QDir &folder, const QString &name, const QList<QWidget *> &windows)
{
    settle();
    QRect area;
    for (QWidget *window : windows) {
        if (window && window->isVisible())
            area = area.united(window->frameGeometry());
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "console-shots: could not write %s\n", qPrintable(path));
        ++g_failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
    std::fflush(stdout);
}

void missing(const char *what)
{
    std::fprintf(stderr, "console-shots: %s\n", what);
    ++g_failures;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mendwick Network Admin"));
    if (argc < 2) {
        std::fprintf(stderr, "usage: console-shots <output-folder>\n");
        return 64;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(QStringLiteral("."));

    AppController::Options options;
    options.adminGate = false;
    options.firstRunSheet = false;
    options.updateCheck = false;
    AppController controller(options);
    controller.awakeFromNib();
    MainWindow *window = controller.mainWindow();
    window->move(0, 0);

    // Every demo workstation connected and configured, or refused.
    const auto settled = [&] {
        const auto clients = controller.core().allServices();
        if (clients.isEmpty())
            return false;
        for (const ServicePtr &client : clients) {
            if (client->state().isProcessing || (!client->connection().connected && client->state().errorCode == 0))
                return false;
            if (client->state().configDict.isEmpty() && client->state().errorCode == 0)
                return false;
        }
        return true;
    };
    if (!waitFor(settled, 60))
        missing("the demo workstations did not all connect");
    const auto clients = controller.core().allServices();
    bool maintenance = false;
    for (const ServicePtr &client : clients)
        maintenance = maintenance || client->state().needsMaintenance;
    if (!maintenance && !waitFor([&] {
            for (const ServicePtr &client : controller.core().allServices()) {
                if (client->state().needsMaintenance)
                    return true;
            }
            return false;
        }, 20))
        missing("no demo workstation asks for maintenance");
    picture(folder, QStringLiteral("outline-states"), {window});

    // A group holding the workstation that asks for maintenance shows its count.
    if (const auto group = controller.core().addServiceGroup()) {
        controller.core().renameGroup(group, QStringLiteral("Grading Room"));
        for (const ServicePtr &client : clients) {
            if (client->state().needsMaintenance)
                controller.core().moveService(client, group);
        }
        window->serviceOutlineView()->expandAll();
        picture(folder, QStringLiteral("outline-group"), {window});
    }

    // One workstation selected: the status line counts it, the information panel shows it.
    ClientOutlineView *outline = window->serviceOutlineView();
    ServicePtr healthy;
    for (const ServicePtr &client : clients) {
        if (client->connection().connected && client->state().errorCode == 0 && !client->state().needsMaintenance)
            healthy = client;
    }
    if (!healthy) {
        missing("no healthy demo workstation");
    } else {
        outline->selectionModel()->clearSelection();
        // The proxy keeps the model's rows: find the client's row through the view's model.
        QModelIndex found;
        const std::function<void(const QModelIndex &)> search = [&](const QModelIndex &parent) {
            for (int r = 0; r < outline->model()->rowCount(parent) && !found.isValid(); ++r) {
                const QModelIndex index = outline->model()->index(r, 0, parent);
                if (index.data(ClientOutlineModel::ClientIdRole).toULongLong() == healthy->id())
                    found = index;
                search(index);
            }
        };
        search({});
        if (!found.isValid()) {
            missing("the healthy workstation has no row");
        } else {
            outline->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            picture(folder, QStringLiteral("outline-selected"), {window});
            bool populated = false;
            QObject::connect(&controller, &AppController::infoPopulated, [&] { populated = true; });
            controller.showInfo();
            InfoPanel *info = controller.infoPanel();
            info->move(window->frameGeometry().right() - info->width() - 40, 120);
            if (!waitFor([&] { return populated; }, 30))
                missing("the information panel got no text");
            picture(folder, QStringLiteral("info-panel"), {window, info});
            info->hide();

            // The credentials sheet, as an authorized call asks for it.
            CredentialsSheet *sheet = controller.credentialsSheet();
            CredentialsPrompt::Sheet request;
            request.hostname = healthy->state().hostName;
            request.userName = SystemFacts::userName();   // the console user's, as the sheet prefills it
            request.clientName = healthy->state().name;
            request.icon = healthy->state().icon;
            request.message = request.clientName;
            sheet->showCredentialsSheet(request);
            if (!waitFor([&] { return sheet->isVisible(); }, 10))
                missing("the credentials sheet did not come up");
            sheet->passwordField()->setText(QStringLiteral("secret"));
            picture(folder, QStringLiteral("credentials-sheet"), {window, sheet});
            sheet->closeCredentialsSheet(CredentialsPrompt::End::Cancelled);
        }
    }

    // The manual-connection sheet with a connection typed in.
    ManualConnectionSheet *manual = controller.manualConnectionSheet();
    controller.showManualConnectionDialog();
    manual->nameField()->setText(QStringLiteral("Colour Suite"));
    manual->addressField()->setText(QStringLiteral("192.168.20.14"));
    manual->portField()->setText(QStringLiteral("35011"));
    picture(folder, QStringLiteral("manual-connection-sheet"), {window, manual});
    manual->cancelManualConnection();

    // The progress sheet of a run the administrator waits for.
    ProgressSheet &progress = controller.progressSheet();
    progress.startProgress();
    // Purgewright's removal on the one selected workstation, a third of its 30 steps done.
    progress.updateProgressStatus(QStringLiteral("Removing files..."));
    progress.progressBarSetMaxValue(30);
    for (int step = 0; step < 10; ++step)
        progress.incrementProgress();
    picture(folder, QStringLiteral("progress-sheet"), {window, &progress});
    progress.endProgress();

    // Every tool panel that exists, once its data arrived; the others show an empty panel. No
    // workstation is selected, so each panel shows what it makes of all of them.
    outline->selectionModel()->clearSelection();
    for (const QString &tool : PanelRegistry::instance().tools()) {
        controller.selectTool(tool);
        ConsolePanel *panel = controller.panel(tool);
        if (panel && !waitFor([&] { return !panel->isBusy(); }, 60))
            std::fprintf(stderr, "console-shots: the %s panel is still fetching\n", qPrintable(tool));
        QString name = tool.toLower();
        name.replace(u' ', u'-');
        picture(folder, QStringLiteral("panel-") + name, {window});
    }

    // Pictures that later windows register (the error log, the troubleshooter, ...).
    for (const ShotRegistry::Shot &shot : ShotRegistry::shots()) {
        const QList<QWidget *> windows = shot.prepare(controller);
        picture(folder, shot.name, windows);
        if (shot.finish)
            shot.finish(controller);
    }

    // The small windows.
    controller.showAboutDialog();
    picture(folder, QStringLiteral("about"), {controller.aboutWindow()});
    controller.aboutWindow()->hide();
    controller.showFirstRunSheet();
    picture(folder, QStringLiteral("first-run-sheet"), {window, controller.firstRunSheet()});
    controller.firstRunSheet()->hide();
    controller.showPreferences();
    picture(folder, QStringLiteral("preferences"), {controller.preferencesWindow()});

    return g_failures == 0 ? 0 : 1;
}
