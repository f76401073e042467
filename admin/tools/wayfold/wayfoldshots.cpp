// The Wayfold panel's own pictures for scripts/shots: linked into the pictures program only.
#include "consolepanel.h"
#include "shotregistry.h"
#include "wayfoldpanel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPushButton>

namespace {

// Sync From: the console's client menu over the button, each workstation with its computer icon.
const bool syncMenuShot = ShotRegistry::addPanelShot({
    QStringLiteral("wayfold-sync-from-menu"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        host.selectTool(QStringLiteral("Wayfold"));
        auto *panel = qobject_cast<WayfoldPanel *>(host.panel(QStringLiteral("Wayfold")));
        auto *sync = panel ? panel->findChild<QPushButton *>(QStringLiteral("wayfoldSyncButton")) : nullptr;
        if (!sync)
            return {host.window()};
        const QDeadlineTimer deadline(60000);
        while (panel->isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        sync->click();
        QWidget *menu = QApplication::activePopupWidget();
        const QDeadlineTimer shown(5000);
        while (!menu && !shown.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            menu = QApplication::activePopupWidget();
        }
        return menu ? QList<QWidget *>{host.window(), menu} : QList<QWidget *>{host.window()};
    },
    [](ShotRegistry::PanelHost &) {
        if (QWidget *menu = QApplication::activePopupWidget())
            menu->close();
    },
});

} // namespace
