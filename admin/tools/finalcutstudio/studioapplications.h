#pragma once

#include "applicationlist.h"

/// The studio applications the Final Cut Studio panel lists, in its order, with the names the
/// agents report them under (the protocol's table of the studio's applications). Final Cut
/// Express shows Final Cut Pro's icon.
namespace StudioApplications {
const QList<ApplicationList::Entry> &entries();
}
