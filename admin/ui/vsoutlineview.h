#pragma once

#include <QMenu>
#include <QPointer>
#include <QTreeView>

#include <functional>


/// The outline view of the console's outlines: a right-click selects the row under the pointer
/// (alone) before the context menu opens, and key presses and releases go first to handlers the
/// owner sets (the client outline takes the delete keys and Command/Control-N there). Main
/// thread.
class VSOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit VSOutlineView(QWidget *parent = nullptr);

    /// The menu a right-click opens (not owned; the owner keeps it alive).
    void setContextMenu(QMenu *menu);
    /// Whether a row may be selected; a right-click on a row that may not opens no menu.
    void setSelectableTest(std::function<bool(const QModelIndex &)> test) { m_canSelect = std::move(test); }
    /// Called for every key press before the view's own handling; true consumes the key.
    void setKeyHandler(std::function<bool(QKeyEvent *)> handler) { m_keyHandler = std::move(handler); }
    /// The same for every key release.
    void setKeyReleaseHandler(std::function<bool(QKeyEvent *)> handler) { m_keyReleaseHandler = std::move(handler); }

    /// What a right-click at `position` (viewport coordinates) does: selects the row there alone
    /// and answers the menu, or answers null (no row there, or one that may not be selected) and
    /// leaves the selection alone.
    QMenu *menuForPosition(const QPoint &position);

    /// The distinct top-level rows of the selection in row order, a selected child standing for
    /// its parent row; empty without a selection.
    QModelIndexList selectedParents() const;
    /// Collapses every row and selects none.
    void resetOutline();

Q_SIGNALS:
    /// The menu is about to open for the row.
    void contextMenuAboutToShow(const QModelIndex &index);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    QPointer<QMenu> m_menu;
    std::function<bool(const QModelIndex &)> m_canSelect;
    std::function<bool(QKeyEvent *)> m_keyHandler;
    std::function<bool(QKeyEvent *)> m_keyReleaseHandler;
};

/// The character a key press stands for, without modifiers, as the keyboard rules compare it:
/// letters in lower case, Backspace 8, Delete 127 (forward delete counts as 0xF728), Return 13,
/// Escape 27, the arrow keys 0xF700 to 0xF703; 0 for a key without one.
int keyCharacter(const QKeyEvent &event);
