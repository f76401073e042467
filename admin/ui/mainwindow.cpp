/*
 * Builds the console's window once, in the constructor: toolbar and menus first, then a splitter
 * with sidebar, tool list and panel area above a status bar. buildSidebar() and buildStatusBar()
 * create their member widgets and return a container without a parent, which the constructor
 * places in the splitter or layout; that placing gives the widgets their owner. No signal is
 * connected here, so the buttons do nothing until other code reaches them through the getters. On
 * closing, the window announces it before the base class handles the event.
 */
#include "mainwindow.h"

#include "clientoutlineview.h"
#include "consoleimages.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent)
{
    // Object names are what findChild() searches for, so changing one breaks any lookup by that
    // name.
    setObjectName(QStringLiteral("windowMain"));
    setWindowTitle(QStringLiteral("Mendwick Network Admin"));
    setWindowIcon(ConsoleImages::icon(QStringLiteral("Mendwick Network Admin")));
    resize(1180, 740);
    setUnifiedTitleAndToolBarOnMac(true);

    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(24, 24));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    // The menus start empty and belong to the menu bar. The order of these calls is their order in
    // the bar.
    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_computerMenu = menuBar()->addMenu(QStringLiteral("&Computer"));
    m_windowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));

    m_tools = new QListView;
    m_tools->setObjectName(QStringLiteral("taskCollectionView"));
    m_tools->setIconSize(QSize(32, 32));
    m_tools->setSpacing(2);
    // The view measures one item and uses its size for the others, so the tools' items must keep
    // the same size.
    m_tools->setUniformItemSizes(true);
    m_tools->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tools->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tools->setMinimumWidth(170);
    m_tools->setMaximumWidth(220);

    m_panels = new QStackedWidget;
    m_panels->setObjectName(QStringLiteral("settingsBox"));
    m_emptyPanel = new QWidget;
    m_emptyPanel->setObjectName(QStringLiteral("emptyPanel"));
    // The first page added becomes the current one, so the panel area starts out blank.
    m_panels->addWidget(m_emptyPanel);
    m_panelScroll = new QScrollArea;
    m_panelScroll->setObjectName(QStringLiteral("settingsView"));
    // Lets the stack grow with the scroll area; without it the stack would keep its own size and
    // leave the rest of the area unused.
    m_panelScroll->setWidgetResizable(true);
    m_panelScroll->setFrameShape(QFrame::NoFrame);
    m_panelScroll->setWidget(m_panels);

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(buildSidebar());
    splitter->addWidget(m_tools);
    splitter->addWidget(m_panelScroll);
    // The numbers are positions in the order of addWidget() above: 0 sidebar, 1 tool list, 2 panel
    // area. Just the last stretches, so widening the window from 1180 to 1380 gives the extra 200
    // to the panels.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 0);
    splitter->setStretchFactor(2, 1);
    // The three widths add up to 1180, the width given to resize() above; change them together.
    splitter->setSizes({260, 180, 740});
    // Dragging a handle stops at a part's minimum width, 220 for the outline and 170 for the
    // tools, instead of folding the part away.
    splitter->setChildrenCollapsible(false);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter, 1);
    layout->addWidget(buildStatusBar());
    setCentralWidget(central);
}

MainWindow::~MainWindow() = default;

QWidget *MainWindow::buildSidebar()
{
    m_outline = new ClientOutlineView;
    m_outline->setObjectName(QStringLiteral("serviceOutlineView"));
    m_outline->setMinimumWidth(220);

    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("addSegment"));
    m_add->setText(QStringLiteral("+"));
    m_add->setToolTip(QStringLiteral("Add a group or a computer"));
    m_remove = new QToolButton;
    m_remove->setObjectName(QStringLiteral("removeSegment"));
    // The minus sign matches the plus in width and height, which a hyphen does not.
    m_remove->setText(QStringLiteral("\u2212"));
    m_remove->setToolTip(QStringLiteral("Remove the selected groups and added computers"));
    for (QToolButton *button : {m_add, m_remove}) {
        button->setAutoRaise(false);
        button->setFixedSize(28, 22);
    }
    // A menu is placed in no layout that would adopt it, so the window is named as its parent
    // here.
    m_addMenu = new QMenu(this);
    m_addMenu->setObjectName(QStringLiteral("addPopUp"));

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 4);
    buttons->setSpacing(0);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();

    auto *sidebar = new QWidget;
    auto *layout = new QVBoxLayout(sidebar);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_outline, 1);
    layout->addLayout(buttons);
    return sidebar;
}

QWidget *MainWindow::buildStatusBar()
{
    m_statusText = new QLabel;
    m_statusText->setObjectName(QStringLiteral("statusText"));
    // By default a label guesses whether its text is rich text; this shows a status with "<" in it
    // literally.
    m_statusText->setTextFormat(Qt::PlainText);
    m_statusProgress = new QProgressBar;
    m_statusProgress->setObjectName(QStringLiteral("statusProgressBar"));
    m_statusProgress->setTextVisible(false);
    m_statusProgress->setFixedSize(140, 12);
    // Hidden widgets take no room in the layout, so the status text stands alone until progress,
    // Cancel or the error button is shown.
    m_statusProgress->hide();
    m_statusCancel = new QPushButton(QStringLiteral("Cancel"));
    m_statusCancel->setObjectName(QStringLiteral("statusCancelBtn"));
    m_statusCancel->hide();
    m_statusError = new QPushButton;
    m_statusError->setObjectName(QStringLiteral("statusErrorBtn"));
    m_statusError->setIcon(ConsoleImages::icon(QStringLiteral("ErrorIcon")));
    m_statusError->setFlat(true);
    m_statusError->hide();

    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("statusBar"));
    bar->setFrameShape(QFrame::StyledPanel);
    // The bottom border: 28 points, raised.
    bar->setFixedHeight(28);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->addWidget(m_statusText);
    layout->addWidget(m_statusProgress);
    layout->addWidget(m_statusCancel);
    layout->addStretch();
    layout->addWidget(m_statusError);
    return bar;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Directly connected slots run here, while the window is still open and its widgets can be
    // read.
    Q_EMIT closing();
    QMainWindow::closeEvent(event);
}
