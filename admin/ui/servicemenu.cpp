/*
 * Mirrors the client model in a menu: the action at position n stands for the model's row n. The
 * handlers of the model's signals find actions by that position, so nothing else may add or remove
 * actions. Each action carries its workstation's id, and choosing it hands that id to the current
 * selector.
 */
#include "servicemenu.h"

#include <QAction>

ServiceMenu::ServiceMenu(QObject *parent)
    : QObject(parent)
    , m_menu(std::make_unique<QMenu>(QStringLiteral("Computers")))
{
    m_menu->setObjectName(QStringLiteral("serviceMenu"));
    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { inserted(first, last); });
    connect(&m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { removed(first, last); });
    connect(&m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &first, const QModelIndex &last) { changed(first.row(), last.row()); });
    connect(m_menu.get(), &QMenu::triggered, this, [this](QAction *entry) {
        const quint64 id = entry->data().toULongLong();
        // Only an entry of a workstation still listed.
        if (m_selector && m_model.rowOf(id) >= 0)
            m_selector(id);
    });
}

ServiceMenu::~ServiceMenu() = default;

void ServiceMenu::inserted(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        // Read again for each row, since every insertion shifts the later actions. With actions A,
        // B, C and new rows 1 and 2, both go before B, which is at position 1 first and at 2
        // afterwards.
        const QList<QAction *> entries = m_menu->actions();
        auto *entry = new QAction(m_menu.get());
        entry->setData(m_model.index(row).data(ClientMenuModel::IdRole));
        // A null position appends the action at the end.
        m_menu->insertAction(row < entries.size() ? entries.at(row) : nullptr, entry);
    }
    changed(first, last);
}

void ServiceMenu::removed(int first, int last)
{
    // This copy of the list keeps its positions while actions are deleted from the menu.
    const QList<QAction *> entries = m_menu->actions();
    for (int row = last; row >= first; --row) {
        if (row < entries.size())
            delete entries.at(row);   // deleting an action takes it out of the menu
    }
}

void ServiceMenu::changed(int first, int last)
{
    const QList<QAction *> entries = m_menu->actions();
    for (int row = first; row <= last && row < entries.size(); ++row) {
        const QModelIndex index = m_model.index(row);
        QAction *entry = entries.at(row);
        entry->setText(index.data().toString());
        entry->setIcon(index.data(Qt::DecorationRole).value<QIcon>());
    }
}
