#pragma once

#include <QWidget>

class ApplicationListController;
class QHBoxLayout;
class VSOutlineView;

/// The body both application panels share: the outline of the list and the Force Quit, Quit
/// and Launch buttons acting on its selected lines. The panel puts it under its own title and
/// adds what is its own. Main thread.
class ApplicationListView final : public QWidget
{
    Q_OBJECT
public:
    /// `prefix` names the objects ("mdwk" gives "mdwkOutlineView", "mdwkLaunchButton", ...).
    ApplicationListView(ApplicationListController &controller, const QString &prefix, QWidget *parent);

    VSOutlineView *outline() const { return m_outline; }
    /// Where the panel adds widgets of its own, left of the buttons.
    QHBoxLayout *buttonRow() const { return m_buttons; }

private:
    ApplicationListController &m_controller;   // the panel's; outlives the view
    VSOutlineView *m_outline = nullptr;
    QHBoxLayout *m_buttons = nullptr;
};
