/*
 * Secondary windows get closing shortcuts and a position inside a screen's available area.
 * Placement counts the frame around the window, whose size is unknown before the first show, so
 * showOnScreen() places the window twice.
 */
#include "windowkeys.h"

#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

namespace WindowKeys {

void closeWithKeys(QWidget *window)
{
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Close)}) {
        auto *shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        // Going through close() lets the window's closeEvent() run and refuse.
        QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

void keepOnScreen(QWidget *window)
{
    const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QScreen *screen = parent && parent->screen() ? parent->screen() : window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame's extra size is known only once the window has been shown.
    const QRect frame = window->frameGeometry();
    const QSize extra = frame.size() - window->geometry().size();
    // The frame's share comes off first: 1000 pixels of height with 30 of frame leave 970 for the
    // contents.
    QSize size = window->size().boundedTo(area.size() - extra);
    if (size != window->size())
        window->resize(size);
    QPoint at = frame.topLeft();
    if (!window->isVisible() && parent) {
        // A window not shown yet opens over its parent's middle.
        at = parent->frameGeometry().center() - QPoint((size.width() + extra.width()) / 2, (size.height() + extra.height()) / 2);
    }
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 to 999, a window 310
    // wide with its frame gets x = 690 at most. The max() keeps the upper bound from falling below
    // the lower one, which std::clamp requires, when the window's minimum size exceeds the area.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width() - extra.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height() - extra.height())));
    window->move(at);
}

void showOnScreen(QWidget *window)
{
    keepOnScreen(window);
    window->show();
    keepOnScreen(window);
}

} // namespace WindowKeys
