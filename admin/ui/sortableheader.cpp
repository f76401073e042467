#include "sortableheader.h"

#include <QHeaderView>

SortableHeader::SortableHeader(QHeaderView *header, ConsoleDefaults &defaults, QString viewName, QStringList columns,
                               Resort resort)
    : QObject(header), m_header(header), m_defaults(defaults), m_viewName(std::move(viewName)),
      m_columns(std::move(columns)), m_resort(std::move(resort))
{
    if (!ViewSorting::isSortable(m_viewName))
        return;
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    connect(header, &QHeaderView::sectionClicked, this, &SortableHeader::clickSection);
}

SortOrder SortableHeader::order() const
{
    return ViewSorting(m_defaults).savedOrder(m_viewName, m_columns);
}

void SortableHeader::apply()
{
    if (!ViewSorting::isSortable(m_viewName))
        return;
    const SortOrder current = order();
    showIndicator(current);
    if (m_resort)
        m_resort(current);
}

void SortableHeader::clickSection(int section)
{
    const QString column = m_columns.value(section);
    const std::optional<ViewSorting::Click> click = ViewSorting(m_defaults).clickColumn(m_viewName, m_columns, column);
    if (!click)
        return;
    showIndicator(click->order);
    if (m_resort)
        m_resort(click->order);
}

void SortableHeader::showIndicator(const SortOrder &order)
{
    if (!m_header)
        return;
    // One indicator per header: showing it on the new column takes it off the old one. A column
    // the view does not show (a key of its own) shows no indicator.
    const int section = int(m_columns.indexOf(order.column));
    const QSignalBlocker quiet(m_header);
    m_header->setSortIndicator(section, order.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}
