// The Difference Finder panel's own pictures for scripts/shots: linked into the pictures program
// only.
#include "clientrow.h"
#include "difffindercontroller.h"
#include "difffinderpanel.h"
#include "shotregistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace {
// The first answering workstation marked not working, the others working, and the differences.
const bool calculatedShot = ShotRegistry::addPanelShot({
    QStringLiteral("difffinder-calculated"),
    [](ShotRegistry::PanelHost &host) -> QList<QWidget *> {
        QStringList answering;
        // The predicate serves to walk the client list: it notes the rows that are connected,
        // without error and named, and returns false for each of them.
        host.selectClients([&answering](const ClientRow &row) {
            if (row.isConnected && row.errorCode == 0 && !row.hostName.isEmpty())
                answering << row.hostName;
            return false;
        });
        host.selectTool(QStringLiteral("Difference Finder"));
        auto *panel = qobject_cast<DiffFinderPanel *>(host.panel(QStringLiteral("Difference Finder")));
        if (!panel)
            return {host.window()};
        panel->refresh();
        DiffFinderController &work = panel->controller();
        if (answering.size() >= 2) {
            // With a, b and c answering, a goes to Not Working, and b and c to Working. Both moves
            // are made on a copy that reaches the model in one call, before calculate reads it.
            // Fewer than two names could not fill both groups.
            auto categories = DiffFinder::moveComputers(work.categories()->categories(), answering.mid(0, 1), DiffFinder::NotWorking);
            categories = DiffFinder::moveComputers(categories, answering.mid(1), DiffFinder::Working);
            work.categories()->setCategories(categories);
            work.calculate();
            const QDeadlineTimer deadline(60000);
            // Answers arrive through the event loop, so it is kept turning here. After 60 seconds
            // the window is pictured as it stands.
            while (work.isCalculating() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return {host.window()};
    },
    {},
});
} // namespace
