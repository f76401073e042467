/*
 * Builds the panel's widgets and connects them to the controller and its outline model. Typed
 * paths do not pass through here, while clicks on a reset cell, the two buttons and the chosen
 * sync source are turned into controller calls. Refusals and failures come back as signals and end
 * in alert(). The order in the constructor matters: the model has to be on the view before the
 * header is set up and before expandAll() is connected.
 */
#include "wayfoldpanel.h"

#include "alerts.h"
#include "consoledefaults.h"
#include "darkcapsulebutton.h"
#include "panelcontext.h"
#include "panelservices.h"
#include "panelregistry.h"
#include "panelwidgets.h"
#include "vsoutlineview.h"
#include "wayfoldcontroller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

/// Draws the reset column's cells that carry a text as small push buttons.
class ResetButtonDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only paints; there is no real button in the cell, so a click is handled by the view's
    // clicked() connection in the panel. A cell without text falls back to the normal item
    // painting.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data().toString();
        if (text.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionButton button;
        // The margin keeps buttons in neighbouring rows from touching: a cell of 70 by 20 gets a
        // button of 66 by 18.
        button.rect = option.rect.adjusted(2, 1, -2, -1);
        button.text = text;
        button.state = QStyle::State_Enabled | QStyle::State_Raised;
        button.fontMetrics = option.fontMetrics;
        // The view's own style is preferred so that the button matches its surroundings; the
        // application's style serves when the option names no widget.
        const QWidget *widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }
};

} // namespace

WayfoldPanel::WayfoldPanel(PanelContext &context, QWidget *parent)
    : ConsolePanel(context, parent)
{
    setObjectName(QStringLiteral("viewWayfold"));
    m_controller = new WayfoldController(context.services(), this);
    setFetching(m_controller);
    ConsoleDefaults &defaults = context.defaults();
    // The function reads the defaults anew on each call, so a changed lock is seen without
    // rebuilding the panel. It holds a reference, so the defaults must outlive the controller.
    m_controller->setLockedPaths([&defaults] { return defaults.objectForKey(QStringLiteral("lockedPaths")).toMap(); });
    WayfoldOutlineModel *model = m_controller->model();
    model->setImageLookup(PanelWidgets::images(context.services()));

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(QStringLiteral("wayfoldOutlineView"));
    // The header has no sections until a model is set, and the per-column resize modes and widths
    // below need those sections to exist.
    m_outline->setModel(model);
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    m_outline->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // A view does not take ownership of a column delegate, so the outline is made its parent to
    // have it deleted.
    m_outline->setItemDelegateForColumn(WayfoldOutlineModel::ResetColumn, new ResetButtonDelegate(m_outline));
    // Otherwise the reset column, being last, would be stretched and lose its fixed width of 70.
    // The path column takes the spare room instead.
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(WayfoldOutlineModel::TitleColumn, QHeaderView::Interactive);
    m_outline->header()->setSectionResizeMode(WayfoldOutlineModel::ValueColumn, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(WayfoldOutlineModel::ResetColumn, QHeaderView::Fixed);
    m_outline->header()->resizeSection(WayfoldOutlineModel::TitleColumn, 300);
    m_outline->header()->resizeSection(WayfoldOutlineModel::ResetColumn, 70);

    auto *sync = PanelWidgets::button(QStringLiteral("Sync From..."), this, QStringLiteral("wayfoldSyncButton"));
    auto *resetAll = PanelWidgets::button(QStringLiteral("Reset All"), this, QStringLiteral("wayfoldResetAllButton"));
    sync->setToolTip(QStringLiteral("Copy every path setting of one computer to the selected computers"));
    resetAll->setToolTip(QStringLiteral("Reset every path setting of the selected computers to its default"));

    PanelWidgets::frame(this, QStringLiteral("Wayfold"),
                        QStringLiteral("The folders the applications use on the selected computers. Double-click a path to "
                                       "change it on one computer, or on a setting's row for every selected computer."),
                        m_outline, {sync}, {resetAll}, QStringLiteral("wayfoldSpinner"));

    // A reset collapses the tree, so it is unfolded again after each one. The view's own reset
    // slot was connected in setModel() and therefore runs first; connected the other way round, it
    // would undo the expansion.
    connect(model, &QAbstractItemModel::modelReset, m_outline, &QTreeView::expandAll);
    connect(m_controller, &WayfoldController::refused, this, &WayfoldPanel::alert);
    connect(m_controller, &WayfoldController::failed, this, &WayfoldPanel::alert);
    connect(m_outline, &QAbstractItemView::clicked, this, [this, model](const QModelIndex &index) {
        // clicked() fires for every cell. hasReset() is the same test that decides whether the
        // button text is there, so a blank reset cell does nothing.
        if (index.column() == WayfoldOutlineModel::ResetColumn && model->hasReset(index))
            m_controller->resetOne(WayfoldOutlineModel::placeOf(index));
    });
    connect(resetAll, &QPushButton::clicked, m_controller, &WayfoldController::resetAll);
    connect(sync, &QPushButton::clicked, this, [this, sync] { showSyncMenu(sync); });
}

WayfoldPanel::~WayfoldPanel() = default;

// popup() returns at once and the choice arrives later, so the selector is installed before the
// menu opens and holds the panel through a QPointer in case it is gone by then.
void WayfoldPanel::showSyncMenu(QWidget *button)
{
    // The console's client menu, its entries choosing the workstation to copy from.
    context().setSelectorForServiceMenu([panel = QPointer<WayfoldPanel>(this)](quint64 clientId) {
        if (!panel)
            return;
        // The menu gives only an id, which is looked up at the moment of the choice. If no row has
        // that id any more, nothing is copied.
        for (const ClientRow &row : panel->context().services().allRows()) {
            if (row.id == clientId) {
                panel->m_controller->syncFrom(row);
                return;
            }
        }
    });
    // The point (0, height) is the button's lower left corner, so the menu opens directly beneath
    // it.
    context().serviceMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void WayfoldPanel::alert(const QString &message, const QString &informative)
{
    Alerts::Alert alert;
    alert.message = message;
    alert.informativeText = informative;
    // The alert only informs, so the answer passed to the callback is ignored.
    context().alerts().show(alert, this, [](int) {});
}

MDWK_REGISTER_CONSOLE_PANEL("Wayfold", WayfoldPanel);
