#pragma once

#include <QWidget>

class PanelContext;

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
    /// refresh or a first fetch in the tool table.
    virtual void refresh() {}
    /// Drops the panel's data and shows it empty (another tool was chosen); work still under way
    /// for the panel is dropped when it ends.
    virtual void clearData() {}
    /// Whether a fetch started by refresh() is still under way (for pictures and tests).
    virtual bool isBusy() const { return false; }

    PanelContext &context() const { return m_context; }

Q_SIGNALS:
    /// The panel's data arrived (or its fetch ended without data): emitted once per refresh().
    void refreshed();

private:
    PanelContext &m_context;   // the window's; outlives every panel
};
