#pragma once

#include "applicationlist.h"

#include <QVariantMap>

/// The maker's tools panel's data: the sixteen tools and the settings they share on each
/// workstation. Plain functions: any thread.
namespace MendwickTools {

/// The tools, in the panel's order, with the names the agents report them under (the protocol's
/// table of the maker's tools).
const QList<ApplicationList::Entry> &entries();

/// The three shared settings as the check boxes show them: 1 on, 0 off, -1 mixed.
struct Boxes
{
    int passwordProtect = -1;
    int autoUpdateCheck = -1;
    int betaUpdateCheck = -1;

    bool operator==(const Boxes &) const = default;
};

/// The boxes over the settings of the workstations that answered (host name -> settings
/// dictionary). The password box counts a workstation as on only when its value is exactly 1
/// (its tools disagreeing, -1, counts as off); the update boxes count any value but 0 as on and
/// a missing one as off. Without any answer every box is mixed.
Boxes boxesFromAnswers(const QVariantMap &answersByHost);

/// The state a click gives a box: a mixed box turns on, the others turn over.
int clickedState(int previous);

} // namespace MendwickTools
