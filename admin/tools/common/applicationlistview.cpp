/*
 * Builds the widgets around the controller's model and turns button clicks into controller calls.
 * The view keeps no list data: the outline reads the model directly, and a click reads the current
 * selection, has the model translate it into lines and hands these to the controller with the
 * action. The outline fills the layout, while the buttons are left for the owner to place.
 */
#include "applicationlistview.h"

#include "applicationlistcontroller.h"
#include "darkcapsulebutton.h"
#include "panelwidgets.h"
#include "vsoutlineview.h"

#include <QIcon>
#include <QPixmap>
#include <QHeaderView>
#include <QVBoxLayout>

ApplicationListView::ApplicationListView(ApplicationListController &controller, const QString &prefix, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    ApplicationListModel *model = controller.model();
    // An application without an icon of its own, and a workstation whose icon has not come,
    // keep their names in line with the others.
    model->setImageLookup([images = PanelWidgets::images(controller.services())](const QString &name) {
        // The lookup holds its own copy of the image function and no pointer to this view, because
        // it is stored in the controller's model, which outlives the view.
        const QVariant icon = images(name);
        if (icon.isValid())
            return icon;
        // The blank picture has the outline's icon size, 16 by 16, so it takes the same room as a
        // real icon.
        QPixmap blank(16, 16);
        blank.fill(Qt::transparent);
        return QVariant(QIcon(blank));
    });

    m_outline = new VSOutlineView(this);
    m_outline->setObjectName(prefix + QStringLiteral("OutlineView"));
    m_outline->setModel(model);
    m_outline->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Selecting whole rows is what makes selectedRows(0) work below: it reports only rows selected
    // in every column.
    m_outline->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With one height for all rows the tree need not measure each of them; a line of another
    // height would break that assumption.
    m_outline->setUniformRowHeights(true);
    m_outline->setAlternatingRowColors(true);
    m_outline->setIconSize(QSize(16, 16));
    // The list keeps its own order: the headers do not sort.
    m_outline->setSortingEnabled(false);
    m_outline->header()->setSectionsClickable(false);
    m_outline->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_outline->header()->setSectionResizeMode(2, QHeaderView::Interactive);
    m_outline->header()->resizeSection(1, 120);
    m_outline->header()->resizeSection(2, 120);
    // The name column takes the spare width, so the status column must keep its own 120 pixels
    // instead of growing as the last section.
    m_outline->header()->setStretchLastSection(false);

    auto *forceQuit = PanelWidgets::button(QStringLiteral("Force Quit"), this, prefix + QStringLiteral("ForceQuitButton"));
    auto *quit = PanelWidgets::button(QStringLiteral("Quit"), this, prefix + QStringLiteral("QuitButton"));
    auto *launch = PanelWidgets::button(QStringLiteral("Launch"), this, prefix + QStringLiteral("LaunchButton"));
    forceQuit->setToolTip(QStringLiteral("Force the selected applications to quit on the selected computers"));
    quit->setToolTip(QStringLiteral("Ask the selected applications to quit on the selected computers"));
    launch->setToolTip(QStringLiteral("Open the selected applications on the selected computers"));

    // The order here is the order buttons() promises to its callers.
    m_buttons = {forceQuit, quit, launch};
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outline);

    // The selection is read at the click, not when the buttons are connected. With nothing
    // selected the controller still gets the call, with an empty list.
    const auto act = [this](ApplicationList::Action action) {
        const QModelIndexList rows = m_outline->selectionModel()->selectedRows(0);
        m_controller.act(action, m_controller.model()->selectedOf(rows));
    };
    // Passing this view as the context ends the connections with it, so the captured pointer is
    // not used after its destruction.
    connect(forceQuit, &QPushButton::clicked, this, [act] { act(ApplicationList::Action::ForceQuit); });
    connect(quit, &QPushButton::clicked, this, [act] { act(ApplicationList::Action::Quit); });
    connect(launch, &QPushButton::clicked, this, [act] { act(ApplicationList::Action::Launch); });
}
