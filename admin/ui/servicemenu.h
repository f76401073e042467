#pragma once

#include "clientmenumodel.h"

#include <QMenu>
#include <QObject>

#include <functional>

/// The client menu: one entry per workstation (ClientMenuModel) and the menu that shows them,
/// kept in step with the model, and the one action that choosing an entry runs with the
/// workstation's id (a panel sets it right before it shows the menu). A pop-up button that
/// picks a workstation takes the model instead (QComboBox::setModel). Main thread.
class ServiceMenu final : public QObject
{
    Q_OBJECT
public:
    explicit ServiceMenu(QObject *parent = nullptr);
    ~ServiceMenu() override;

    ClientMenuModel *model() { return &m_model; }
    QMenu *menu() { return m_menu.get(); }
    /// What choosing an entry does; replaces the action before; null for none.
    void setSelector(std::function<void(quint64 clientId)> action) { m_selector = std::move(action); }

private:
    void inserted(int first, int last);
    void removed(int first, int last);
    void changed(int first, int last);

    ClientMenuModel m_model;
    std::unique_ptr<QMenu> m_menu;   // top level: a pop-up shows it wherever it is asked
    std::function<void(quint64)> m_selector;
};
