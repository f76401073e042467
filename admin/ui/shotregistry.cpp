/*
 * Keeps the registered pictures in one list, in the order they were added. addPanelShot() wraps a
 * panel's picture as an ordinary Shot whose functions build a WindowPanelHost over the
 * AppController, so the panel's code gets only what PanelHost offers. Both kinds end in add() and
 * therefore share one set of names.
 */
#include "shotregistry.h"

#include "appcontroller.h"
#include "clientoutlinemodel.h"
#include "clientoutlineview.h"
#include "mainwindow.h"

#include <QItemSelection>

namespace ShotRegistry {
namespace {
// A static inside the function is built on first use, so registrations during static
// initialisation find it ready in whatever order they run.
QList<Shot> &all()
{
    static QList<Shot> registered;
    return registered;
}
} // namespace

bool add(Shot shot)
{
    for (const Shot &existing : std::as_const(all())) {
        if (existing.name == shot.name)
            return false;
    }
    all().append(std::move(shot));
    return true;
}

QList<Shot> shots()
{
    return all();
}

namespace {
/// The window as a panel's pictures see it.
class WindowPanelHost final : public PanelHost
{
public:
    explicit WindowPanelHost(AppController &controller) : m_controller(controller) {}
    QWidget *window() override { return m_controller.window(); }
    void selectTool(const QString &tool) override { m_controller.selectTool(tool); }
    ConsolePanel *panel(const QString &tool) override { return m_controller.panel(tool); }
    void selectClients(const std::function<bool(const ClientRow &row)> &keep) override
    {
        QTreeView *clients = m_controller.mainWindow()->serviceOutlineView();
        QItemSelection chosen;
        const std::function<void(const QModelIndex &)> search = [&](const QModelIndex &parent) {
            for (int row = 0; row < clients->model()->rowCount(parent); ++row) {
                const QModelIndex index = clients->model()->index(row, 0, parent);
                const QVariant client = index.data(ClientOutlineModel::ClientRowRole);
                // A row without a ClientRow is not offered to `keep`, but its children are still
                // searched.
                if (client.metaType() == QMetaType::fromType<ClientRow>() && keep(client.value<ClientRow>()))
                    chosen.select(index, index);
                search(index);
            }
        };
        search({});
        // Applied in one call that replaces the old selection; an empty choice clears it.
        clients->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

private:
    AppController &m_controller;
};
} // namespace

bool addPanelShot(PanelShot shot)
{
    Shot wrapped{shot.name,
                 [prepare = shot.prepare](AppController &controller) {
                     // The host lives only for this call, so `prepare` must not keep a reference
                     // to it.
                     WindowPanelHost host(controller);
                     return prepare(host);
                 },
                 {}};
    // Wrapped only when set: a lambda around an empty function would pass the caller's test for
    // `finish` and throw when called.
    if (shot.finish) {
        wrapped.finish = [finish = shot.finish](AppController &controller) {
            WindowPanelHost host(controller);
            finish(host);
        };
    }
    return add(std::move(wrapped));
}

} // namespace ShotRegistry
