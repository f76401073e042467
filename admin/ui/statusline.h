#pragma once

#include <QString>

#include <optional>

/// The texts of the status line under the client outline and the state of the two progress
/// bars (the status bar and the progress sheet's). Plain logic; the window shows it.
namespace StatusLine {

inline const QString kWaitingForRelaunch = QStringLiteral("Waiting for clients to relaunch...");

/// "1 computer selected", "2 computers selected".
QString selectionText(int selected);
/// "Processing tasks on 1 computer", "... on 2 computers".
QString processingText(int selected);
/// The status line after the selection or the processing state changed; nothing when it must
/// stay as it reads (the relaunch notice with no computer selected). A run names the
/// workstations it calls (`runWorkstations`), which need not be the selected ones (an update
/// goes to the workstations that offer it); before its first call (0) it names the selected.
std::optional<QString> textFor(const QString &current, int selected, bool processing, int runWorkstations = 0);

} // namespace StatusLine

/// A progress bar as the console drives it: a value counted up to a maximum, and an
/// indeterminate (spinning) mode for the start and the end of a run.
struct ProgressBarState
{
    double value = 0;
    double maximum = 0;
    bool indeterminate = true;

    /// The maximum; the value back to 0. The bar spins until the first step.
    void setMaximum(double max);
    /// One step: the bar leaves the spinning mode, advances by 1, and spins again once it has
    /// reached the maximum (the run is finishing).
    void increment();
};
