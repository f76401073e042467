#pragma once

#include "viewsorting.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class ConsoleDefaults;
class QHeaderView;

/// Makes a view's header sort by a click, for the views whose order the console remembers: a
/// click goes through ViewSorting (the same column flips, another sorts ascending; both saved),
/// the header shows the order's indicator, and `resort` orders the view's rows. A view that is
/// not sortable keeps its header as it is and ignores clicks.
///
/// Main thread. Owned by the header; `defaults` outlives it.
class SortableHeader final : public QObject
{
    Q_OBJECT
public:
    using Resort = std::function<void(const SortOrder &order)>;

    /// `columns` are the view's column identifiers in header-section order.
    SortableHeader(QHeaderView *header, ConsoleDefaults &defaults, QString viewName, QStringList columns, Resort resort);

    /// The remembered order (the registered default, else the second column): shown on the
    /// header and handed to `resort`. Call it after every refill of the rows.
    void apply();
    SortOrder order() const;
    /// A click on the header of the column at `section`, as the header reports it.
    void clickSection(int section);

private:
    void showIndicator(const SortOrder &order);

    QPointer<QHeaderView> m_header;
    ConsoleDefaults &m_defaults;
    const QString m_viewName;
    const QStringList m_columns;
    const Resort m_resort;
};
