// The Settlewise panel's own pictures for scripts/shots: linked into the pictures program only.
#include "settlewisebackupsheet.h"
#include "settlewisepanel.h"
#include "shotregistry.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>

namespace {

// The backup sheet over the panel, a name typed and the project kind chosen.
const bool backupSheetShot = ShotRegistry::addPanelShot({
    QStringLiteral("settlewise-backup-sheet"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        host.selectTool(QStringLiteral("Settlewise"));
        auto *panel = qobject_cast<SettlewisePanel *>(host.panel(QStringLiteral("Settlewise")));
        if (!panel)
            return {host.window()};
        const QDeadlineTimer deadline(60000);
        while (panel->isBusy() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        panel->openBackupSheet(false);
        SettlewiseBackupSheet *sheet = panel->backupSheet();
        sheet->nameField()->setText(QStringLiteral("Before the grade"));
        sheet->typePopUp()->setCurrentIndex(1);
        QCoreApplication::processEvents();
        return {host.window(), sheet};
    },
    [](ShotRegistry::PanelHost &host) {
        if (auto *panel = qobject_cast<SettlewisePanel *>(host.panel(QStringLiteral("Settlewise"))))
            panel->backupSheet()->reject();
    },
});

} // namespace
