#pragma once

#include <QList>
#include <QWidget>

class ApplicationListController;
class VSOutlineView;

/// The body both application panels share: the outline of the list, and the Force Quit, Quit and
/// Launch buttons acting on its selected lines (for the panel's frame to place). Main thread.
class ApplicationListView final : public QWidget
{
    Q_OBJECT
public:
    /// `prefix` names the objects ("mdwk" gives "mdwkOutlineView", "mdwkLaunchButton", ...).
    ApplicationListView(ApplicationListController &controller, const QString &prefix, QWidget *parent);

    VSOutlineView *outline() const { return m_outline; }
    /// Force Quit, Quit and Launch.
    QList<QWidget *> buttons() const { return m_buttons; }

private:
    ApplicationListController &m_controller;   // the panel's; outlives the view
    VSOutlineView *m_outline = nullptr;
    QList<QWidget *> m_buttons;
};
