// The Extendry panel's own pictures for scripts/shots: linked into the pictures program only.
#include "clientrow.h"
#include "extendrypanel.h"
#include "shotregistry.h"
#include "vsoutlineview.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {
// The workstations that answer selected, and the outline unfolded where their plug-ins differ.
const bool unfoldedShot = ShotRegistry::addPanelShot({
    QStringLiteral("extendry-unfolded"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        host.selectClients([](const ClientRow &row) { return row.isConnected && row.errorCode == 0; });
        host.selectTool(QStringLiteral("Extendry"));
        auto *panel = qobject_cast<ExtendryPanel *>(host.panel(QStringLiteral("Extendry")));
        if (!panel)
            return {host.window()};
        panel->refresh();
        const QDeadlineTimer deadline(60000);
        while (panel->isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        panel->outline()->expandAll();
        return {host.window()};
    },
    [](ShotRegistry::PanelHost &host) { host.selectClients([](const ClientRow &) { return false; }); },
});
} // namespace
