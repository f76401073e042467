// The Faultlens panel's own pictures for scripts/shots: linked into the pictures program only.
#include "faultlenspanel.h"
#include "shotregistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QTableView>

namespace {
void waitWhile(const std::function<bool()> &busy, int milliseconds = 60000)
{
    const QDeadlineTimer deadline(milliseconds);
    while (busy() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

FaultlensPanel *shownPanel(ShotRegistry::PanelHost &host)
{
    host.selectTool(QStringLiteral("Faultlens"));
    auto *panel = qobject_cast<FaultlensPanel *>(host.panel(QStringLiteral("Faultlens")));
    if (!panel)
        return nullptr;
    panel->refresh();
    waitWhile([panel] { return panel->isBusy(); });
    waitWhile([panel] { return panel->logTable()->model()->rowCount() == 0; });
    return panel;
}

// The list with the analysis of its first log, and the statistics of every log.
const bool listShot = ShotRegistry::addPanelShot({
    QStringLiteral("faultlens-list-and-statistics"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        FaultlensPanel *panel = shownPanel(host);
        if (!panel)
            return {host.window()};
        panel->logTable()->selectRow(0);
        waitWhile([] { return true; }, 3000);   // the analysis arrives
        return {host.window()};
    },
    {},
});

// The viewer with the crashed thread of the first log.
const bool viewerShot = ShotRegistry::addPanelShot({
    QStringLiteral("faultlens-log-viewer"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        FaultlensPanel *panel = shownPanel(host);
        if (!panel)
            return {host.window()};
        panel->logTable()->selectRow(0);
        panel->viewSelectedLog();
        CrashLogViewer *viewer = panel->viewer();
        waitWhile([viewer] { return viewer->text()->toPlainText().isEmpty(); });
        return {viewer};
    },
    [](ShotRegistry::PanelHost &host) {
        if (auto *panel = qobject_cast<FaultlensPanel *>(host.panel(QStringLiteral("Faultlens"))))
            panel->viewer()->reject();
    },
});
} // namespace
