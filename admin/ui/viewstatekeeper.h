#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <optional>

class QAbstractItemView;
class QAbstractItemModel;
class QModelIndex;

/// Keeps what the user chose in a view over a reset of its model (a panel's refresh replaces its
/// rows whole): before the reset it notes the selected cells, the current one and, in an outline,
/// the expanded rows; after it, the same items that are still there are selected and expanded
/// again, in one selection change. An item is known by its path from the top: at each level the
/// text of its first column and which of the siblings with that text it is (the second "edit-1"
/// under a row stays the second). Items no longer there are left out; nothing else changes.
///
/// A child of the view, bound to the model the view has when it is installed. Main thread.
class ViewStateKeeper final : public QObject
{
    Q_OBJECT
public:
    /// One path step: the first column's text and its occurrence among the siblings.
    using Step = QPair<QString, int>;
    using Path = QList<Step>;

    /// Installs the keeper on `view` and its model once (a second call answers the first keeper);
    /// nothing for a view without a model.
    static ViewStateKeeper *keep(QAbstractItemView *view);

    /// The path of `index` (column 0 of its row and its ancestors).
    static Path pathOf(const QModelIndex &index);
    /// The index of `path` at `column`, or an invalid one when it is no longer there.
    static QModelIndex indexOf(const QAbstractItemModel &model, const Path &path, int column);

private:
    explicit ViewStateKeeper(QAbstractItemView *view);
    void note();
    void restore();

    QPointer<QAbstractItemView> m_view;
    QList<QPair<Path, int>> m_selected;   // path and column of each selected cell
    std::optional<QPair<Path, int>> m_current;
    QList<Path> m_expanded;
};
