/*
 * Words the status line from the selection and the run state, and steps a progress bar's value
 * towards its maximum.
 */
#include "statusline.h"

namespace StatusLine {
namespace {
QString plural(int count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}
} // namespace

QString selectionText(int selected)
{
    return QStringLiteral("%1 computer%2 selected").arg(selected).arg(plural(selected));
}

QString processingText(int selected)
{
    return QStringLiteral("Processing tasks on %1 computer%2").arg(selected).arg(plural(selected));
}

std::optional<QString> textFor(const QString &current, int selected, bool processing, int runWorkstations)
{
    // Tested before the processing flag, so the notice also stays during a run as long as no
    // computer is selected.
    if (current == kWaitingForRelaunch && selected == 0)
        return std::nullopt;
    if (!processing)
        return selectionText(selected);
    return processingText(runWorkstations > 0 ? runWorkstations : selected);
}

} // namespace StatusLine

void ProgressBarState::setMaximum(double max)
{
    maximum = max;
    value = 0;
}

void ProgressBarState::increment()
{
    indeterminate = false;
    value += 1.0;
    // With a maximum of 3 the third step gives exactly 3.0, as small whole numbers are exact in a
    // double.
    if (value == maximum)
        indeterminate = true;
}
