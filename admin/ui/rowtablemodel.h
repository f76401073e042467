#pragma once

#include <QDateTime>
#include <QLocale>
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

/// The feature tables' data source: one row per dictionary (a crash record, a backup, a
/// component, a cache...), one column per identifier, each shown by one of the rules the
/// console's tables share: the value under the identifier, a host name without ".local." or
/// ".virtual.", a date in medium date and time style, a path's last component, a percentage, or
/// the row's
/// "selected" as a check box (ticking it stores 0 or 1 under "selected" and nothing else). A
/// column may give each row a picture. Rows are replaced whole (setRows()); the panels read the
/// ticks back from rows(). A panel's table that answers roles of its own derives from it.
/// Main thread.
class RowTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    /// Percent: the value followed by "%", nothing for no value.
    enum class Show { Value, FriendlyHost, MediumDateTime, LastPathComponent, Percent, Selected };
    /// A date in the medium date and time style of `locale`: the month's short name, no weekday,
    /// the time with seconds and without its zone ("Mar 5, 2024 2:30:00 PM" in English); empty
    /// for an invalid date. Shown in local time.
    static QString mediumDateTime(const QDateTime &date, const QLocale &locale = QLocale());
    enum Role { RowRole = Qt::UserRole + 1 };   // the whole row (QVariantMap)

    struct Column
    {
        QString identifier;   // the key the column shows
        QString title;
        Show show = Show::Value;
        /// The row's picture in this column (an image or icon); empty for none.
        std::function<QVariant(const QVariantMap &row)> decoration;
    };

    explicit RowTableModel(QList<Column> columns, QObject *parent = nullptr);

    void setRows(QList<QVariantMap> rows);
    const QList<QVariantMap> &rows() const { return m_rows; }
    const QList<Column> &columns() const { return m_columns; }
    /// The column of an identifier, or -1.
    int columnOf(const QString &identifier) const;
    /// The rows of the given indexes (a view's selected cells), in ascending row order, each once.
    QList<QVariantMap> rowsOf(const QModelIndexList &indexes) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// How a value shows under a rule (also for views that draw cells themselves).
    static QString displayText(const QVariant &value, Show show);

private:
    const QList<Column> m_columns;
    QList<QVariantMap> m_rows;
};
