// The Chorewheel panel's own pictures for scripts/shots: linked into the pictures program only.
#include "chorewheelcontroller.h"
#include "chorewheelpanel.h"
#include "clientrow.h"
#include "newtasksheet.h"
#include "shotregistry.h"
#include "vsoutlineview.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListWidget>

namespace {
void waitUntil(const std::function<bool()> &condition)
{
    const QDeadlineTimer deadline(60000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

ChorewheelPanel *shownPanel(ShotRegistry::PanelHost &host)
{
    host.selectTool(QStringLiteral("Chorewheel"));
    return qobject_cast<ChorewheelPanel *>(host.panel(QStringLiteral("Chorewheel")));
}

// The workstations that answer (connected, no error) selected in the client outline, and the
// outline unfolded where they disagree.
const bool foldedShot = ShotRegistry::addPanelShot({
    QStringLiteral("chorewheel-answering-workstations"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        host.selectClients([](const ClientRow &row) { return row.isConnected && row.errorCode == 0; });
        ChorewheelPanel *panel = shownPanel(host);
        if (!panel)
            return {host.window()};
        panel->refresh();
        waitUntil([panel] { return !panel->isBusy(); });
        panel->outline()->expandAll();
        return {host.window()};
    },
    [](ShotRegistry::PanelHost &host) { host.selectClients([](const ClientRow &) { return false; }); },
});

// The New Task sheet over the panel, with the first workstation's applications and a calendar
// schedule typed in.
const bool newTaskShot = ShotRegistry::addPanelShot({
    QStringLiteral("chorewheel-new-task-sheet"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        ChorewheelPanel *panel = shownPanel(host);
        if (!panel)
            return {host.window()};
        panel->openNewTaskSheet();
        NewTaskSheet *sheet = panel->newTaskSheet();
        waitUntil([sheet] { return sheet->applications()->count() > 0; });
        sheet->kinds()->setCurrentIndex(7);
        sheet->calendarField(CalendarFields::Hour)->setText(QStringLiteral("2"));
        Q_EMIT sheet->calendarField(CalendarFields::Hour)->textEdited(QStringLiteral("2"));
        QCoreApplication::processEvents();
        return {host.window(), sheet};
    },
    [](ShotRegistry::PanelHost &host) {
        if (auto *panel = qobject_cast<ChorewheelPanel *>(host.panel(QStringLiteral("Chorewheel"))))
            panel->newTaskSheet()->reject();
    },
});
} // namespace
