#pragma once

class QWidget;

/// What every secondary window of the console shares with the others: it closes with Escape and
/// with the close shortcut of the File menu (which belongs to the main window, so the shortcut
/// does not reach a window of its own), and it opens inside the screen its parent is on.
namespace WindowKeys {

/// Escape and the close shortcut close `window` (shortcuts of that window only).
void closeWithKeys(QWidget *window);
/// Moves `window` so that its frame lies inside the available area of the screen of its parent
/// (else its own); a window larger than that area is made to fit. Call before or after show().
void keepOnScreen(QWidget *window);
/// Shows `window` inside the screen: placed before it is shown, and again once its frame (which
/// the window system adds) is known.
void showOnScreen(QWidget *window);

} // namespace WindowKeys
