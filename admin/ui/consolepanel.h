#pragma once

#include <QWidget>

class PanelContext;

/// The fetching half of a panel: its controller, which fetches the selected workstations' data
/// into the panel's model. The window's refresh, tool switch and Cancel reach it through the
/// panel (ConsolePanel forwards to it). PanelController (admin/tools/common) is the one to derive
/// from. Main thread.
class PanelFetching : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    /// Starts a fetch from the selected workstations and returns at once; one under way is
    /// dropped for it.
    virtual void refresh() = 0;
    /// Drops the data and any fetch under way (another tool was chosen).
    virtual void clear() = 0;
    /// Whether a fetch is under way.
    virtual bool isBusy() const = 0;
    /// Stops the spinner of a fetch under way (the status progress's Cancel).
    virtual void stopSpinner() = 0;

Q_SIGNALS:
    /// A fetch ended (with data or without): once per refresh() that was not dropped.
    void refreshed();
    void busyChanged(bool busy);
    /// The panel's spinner: on while a first fetch runs (nothing shown yet).
    void spinnerChanged(bool spinning);
};

/// A tool's panel: the view the panel area shows while its tool is chosen, with the work the
/// window asks of it. The window owns the panel (it is a child of the panel area) and calls every
/// operation on the main thread. None of them may wait for a workstation: a panel that fetches
/// starts its remote work (a fan-out job, a worker) and fills itself when the answers arrive.
///
/// A panel of a later issue derives from this class in its own folder under admin/tools/ and
/// registers itself with MDWK_REGISTER_CONSOLE_PANEL (panelregistry.h); the window then shows it
/// for its tool without any change in admin/ui.
class ConsolePanel : public QWidget
{
    Q_OBJECT
public:
    explicit ConsolePanel(PanelContext &context, QWidget *parent = nullptr);
    ~ConsolePanel() override;

    /// The panel's main-thread work when its tool is chosen: fixed rows, a layout fix. Runs at
    /// the point of the tool's steps that the tool table names.
    virtual void populate() {}
    /// Starts fetching the panel's data from the selected workstations and returns at once: the
    /// tool's first fetch, each automatic refresh and the Refresh item. Only for tools with a
    /// refresh or a first fetch in the tool table. Forwarded to the panel's fetching controller.
    virtual void refresh();
    /// Drops the panel's data and shows it empty (another tool was chosen); work still under way
    /// for the panel is dropped when it ends. Forwarded to the fetching controller; a panel
    /// with state of its own outside it adds to this.
    virtual void clearData();
    /// Whether a fetch started by refresh() is still under way (for pictures and tests).
    virtual bool isBusy() const;
    /// The status progress's Cancel: the panel's spinner stops.
    virtual void cancelProgress();

    PanelContext &context() const { return m_context; }
    PanelFetching *fetching() const { return m_fetching; }

Q_SIGNALS:
    /// The panel's data arrived (or its fetch ended without data): emitted once per refresh().
    void refreshed();
    void busyChanged(bool busy);

protected:
    /// The panel's fetching controller (a child of the panel); set once in the constructor.
    void setFetching(PanelFetching *controller);

private:
    PanelContext &m_context;   // the window's; outlives every panel
    PanelFetching *m_fetching = nullptr;   // child, if the panel fetches
};
