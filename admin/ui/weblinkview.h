#pragma once

class QTextBrowser;

/// Gives a text view of outside content (an update's change list, a crash-log suggestion) the
/// console's link rule: a clicked web or mail link opens in the default browser and the view
/// stays where it is; any other clicked link does nothing. Content the console sets itself
/// shows as usual. Main thread.
void openClickedLinksInBrowser(QTextBrowser *view);
