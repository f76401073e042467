// The studio applications panel's own pictures for scripts/shots: linked into the pictures
// program only.
#include "applicationlistview.h"
#include "finalcutstudiopanel.h"
#include "shotregistry.h"
#include "vsoutlineview.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {
// The applications unfolded: each workstation's own version and state below its application.
const bool unfoldedShot = ShotRegistry::addPanelShot({
    QStringLiteral("final-cut-studio-unfolded"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        host.selectTool(QStringLiteral("Final Cut Studio"));
        auto *panel = qobject_cast<FinalCutStudioPanel *>(host.panel(QStringLiteral("Final Cut Studio")));
        if (!panel)
            return {host.window()};
        panel->refresh();
        const QDeadlineTimer deadline(60000);
        while (panel->isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        panel->list()->outline()->expandAll();
        return {host.window()};
    },
    {},
});
} // namespace
