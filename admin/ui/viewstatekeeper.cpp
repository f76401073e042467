/*
 * Before a model reset, note() turns the view's selected cells, current cell and expanded rows
 * into paths of text and occurrence; after it, restore() walks those paths through the new rows
 * and reapplies the ones it finds. Paths are needed because a reset invalidates the old indexes,
 * persistent ones included. Both handlers work through a Steps helper that caches the numbering of
 * siblings, so a helper lives for one pass and must not be kept over a change of the model. The
 * noted paths are held in the members between the two signals and dropped afterwards.
 */
#include "viewstatekeeper.h"

#include <QAbstractItemView>
#include <QHash>
#include <QItemSelection>
#include <QTreeView>

ViewStateKeeper *ViewStateKeeper::keep(QAbstractItemView *view)
{
    if (!view || !view->model())
        return nullptr;
    // The direct child doubles as the record that a keeper is installed; a second one would
    // connect again and do the same work twice on each reset.
    if (auto *kept = view->findChild<ViewStateKeeper *>(QString(), Qt::FindDirectChildrenOnly))
        return kept;
    return new ViewStateKeeper(view);
}

ViewStateKeeper::ViewStateKeeper(QAbstractItemView *view)
    : QObject(view)
    , m_view(view)
{
    QAbstractItemModel *model = view->model();
    // At modelAboutToBeReset the old rows can still be read. The view made its own connection to
    // modelReset in setModel(), so its clearing runs before restore(), which would otherwise be
    // undone.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &ViewStateKeeper::note);
    connect(model, &QAbstractItemModel::modelReset, this, &ViewStateKeeper::restore);
}

namespace {

/// The steps of a model's children, each parent's worked out once: a large selection or outline
/// costs one pass over the siblings of each parent it touches.
class Steps
{
public:
    explicit Steps(const QAbstractItemModel &model) : m_model(model) {}

    // The index must be valid and belong to m_model, since at() requires a row inside the level.
    ViewStateKeeper::Step stepOf(const QModelIndex &index) { return level(index.parent()).steps.at(index.row()); }

    QModelIndex childOf(const QModelIndex &parent, const ViewStateKeeper::Step &step)
    {
        const Level &children = level(parent);
        // A step that no longer exists among the siblings gives an invalid index, which indexIn()
        // takes as the end of its search.
        const auto found = children.rowOfStep.constFind(step);
        return found == children.rowOfStep.cend() ? QModelIndex() : m_model.index(*found, 0, parent);
    }

private:
    struct Level
    {
        QList<ViewStateKeeper::Step> steps;
        QHash<ViewStateKeeper::Step, int> rowOfStep;
    };

    // Builds a parent's level on first use and answers it from the cache later. The reference
    // points into the hash, so use it before the next call, whose insert may move the entries.
    const Level &level(const QModelIndex &parent)
    {
        // The top level has an invalid parent, and an invalid persistent index serves as its key
        // like any other.
        const QPersistentModelIndex key(parent);
        auto found = m_levels.find(key);
        if (found != m_levels.end())
            return *found;
        Level children;
        QHash<QString, int> seen;
        const int rows = m_model.rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QString text = m_model.index(row, 0, parent).data(Qt::DisplayRole).toString();
            // A new text starts at 0 and is counted up after use: children "a", "b", "a" become
            // ("a", 0), ("b", 0), ("a", 1), so no two siblings share a step.
            const ViewStateKeeper::Step step{text, seen[text]++};
            children.steps.append(step);
            children.rowOfStep.insert(step, row);
        }
        return *m_levels.insert(key, std::move(children));
    }

    const QAbstractItemModel &m_model;
    QHash<QPersistentModelIndex, Level> m_levels;
};

ViewStateKeeper::Path pathIn(Steps &steps, const QModelIndex &index)
{
    ViewStateKeeper::Path path;
    // The walk goes from the row up to the top, and prepending puts the top-level step first. It
    // starts from column 0 because the steps are made from first-column text.
    for (QModelIndex at = index.siblingAtColumn(0); at.isValid(); at = at.parent())
        path.prepend(steps.stepOf(at));
    return path;
}

// One missing step abandons the whole path, so a child is never replaced by its surviving
// ancestor. An empty path gives an invalid index.
QModelIndex indexIn(Steps &steps, const ViewStateKeeper::Path &path, int column)
{
    QModelIndex at;
    for (const ViewStateKeeper::Step &step : path) {
        at = steps.childOf(at, step);
        if (!at.isValid())
            return QModelIndex();
    }
    return at.isValid() ? at.siblingAtColumn(column) : at;
}

} // namespace

ViewStateKeeper::Path ViewStateKeeper::pathOf(const QModelIndex &index)
{
    if (!index.isValid())
        return {};
    // The cache lasts for this one call; code with many indexes should share a Steps object, as
    // note() does.
    Steps steps(*index.model());
    return pathIn(steps, index);
}

QModelIndex ViewStateKeeper::indexOf(const QAbstractItemModel &model, const Path &path, int column)
{
    Steps steps(model);
    return indexIn(steps, path, column);
}

void ViewStateKeeper::note()
{
    // Cleared before the early return, so a view without a selection model does not leave the
    // notes of an earlier reset for restore().
    m_selected.clear();
    m_current.reset();
    m_expanded.clear();
    if (!m_view || !m_view->selectionModel())
        return;
    Steps steps(*m_view->model());
    const auto rowPath = [&steps](const QModelIndex &index) { return pathIn(steps, index); };
    // These are cells, not rows: a selected row of three columns gives three entries with the same
    // path and different columns.
    for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes())
        m_selected.append({rowPath(index), index.column()});
    const QModelIndex current = m_view->selectionModel()->currentIndex();
    if (current.isValid())
        m_current = QPair<Path, int>{rowPath(current), current.column()};
    if (auto *tree = qobject_cast<QTreeView *>(m_view.data())) {
        // Only rows whose every ancestor is expanded are seen; a folded parent keeps its own.
        QList<QModelIndex> pending{QModelIndex()};
        const QAbstractItemModel *model = tree->model();
        while (!pending.isEmpty()) {
            const QModelIndex parent = pending.takeLast();
            const int rows = model->rowCount(parent);
            for (int row = 0; row < rows; ++row) {
                const QModelIndex child = model->index(row, 0, parent);
                // Going down into expanded children alone keeps folded branches out of the walk.
                if (tree->isExpanded(child)) {
                    m_expanded.append(rowPath(child));
                    pending.append(child);
                }
            }
        }
    }
}

void ViewStateKeeper::restore()
{
    if (!m_view || !m_view->selectionModel())
        return;
    Steps steps(*m_view->model());
    if (auto *tree = qobject_cast<QTreeView *>(m_view.data())) {
        for (const Path &path : std::as_const(m_expanded)) {
            const QModelIndex index = indexIn(steps, path, 0);
            if (index.isValid())
                tree->setExpanded(index, true);
        }
    }
    QItemSelectionModel *selection = m_view->selectionModel();
    if (m_current) {
        const QModelIndex current = indexIn(steps, m_current->first, m_current->second);
        // NoUpdate moves the current cell without selecting it; a current cell that was not
        // selected stays that way.
        if (current.isValid())
            selection->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    }
    QItemSelection kept;
    for (const auto &[path, column] : std::as_const(m_selected)) {
        const QModelIndex index = indexIn(steps, path, column);
        if (index.isValid())
            kept.select(index, index);
    }
    // The cells are gathered first so that listeners get one selectionChanged instead of one per
    // cell.
    if (!kept.isEmpty())
        selection->select(kept, QItemSelectionModel::Select);
    m_selected.clear();
    m_current.reset();
    m_expanded.clear();
}
