#pragma once

#include <QMainWindow>

class ClientOutlineView;
class QAction;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QToolButton;

/// The console's main window as a layout: the client outline with the add and remove buttons
/// under it, the tool list, the panel area, the toolbar, the menus and the status bar. It holds
/// the widgets and nothing else; AppController gives them their behaviour. Main thread.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    ClientOutlineView *serviceOutlineView() const { return m_outline; }
    QListView *taskCollectionView() const { return m_tools; }
    /// The panel area: an empty page first, then one page per panel shown so far.
    QStackedWidget *settingsBox() const { return m_panels; }
    QWidget *emptyPanel() const { return m_emptyPanel; }
    QToolButton *addButton() const { return m_add; }
    QToolButton *removeButton() const { return m_remove; }
    /// The menu the add button opens: New Group, Connect to Computer.
    QMenu *addPopUp() const { return m_addMenu; }

    QLabel *statusText() const { return m_statusText; }
    QProgressBar *statusProgressBar() const { return m_statusProgress; }
    QPushButton *statusCancelBtn() const { return m_statusCancel; }
    QPushButton *statusErrorBtn() const { return m_statusError; }

    // The window's menus, by their place in the menu bar; later windows add their entries.
    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *computerMenu() const { return m_computerMenu; }
    QMenu *windowMenu() const { return m_windowMenu; }
    QMenu *helpMenu() const { return m_helpMenu; }
    QToolBar *toolbar() const { return m_toolbar; }

    /// Closing the main window quits the console (its last window).
    Q_SIGNAL void closing();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildSidebar();
    QWidget *buildStatusBar();

    ClientOutlineView *m_outline = nullptr;   // every widget: owned by the window
    QListView *m_tools = nullptr;
    QStackedWidget *m_panels = nullptr;
    QScrollArea *m_panelScroll = nullptr;
    QWidget *m_emptyPanel = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
    QMenu *m_addMenu = nullptr;
    QLabel *m_statusText = nullptr;
    QProgressBar *m_statusProgress = nullptr;
    QPushButton *m_statusCancel = nullptr;
    QPushButton *m_statusError = nullptr;
    QMenu *m_fileMenu = nullptr;
    QMenu *m_computerMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    QMenu *m_helpMenu = nullptr;
    QToolBar *m_toolbar = nullptr;
};
