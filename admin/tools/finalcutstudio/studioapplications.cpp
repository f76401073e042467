/*
 * Builds the studio's application list once, on the first call, and gives every caller that list.
 */
#include "studioapplications.h"

#include "applications.h"

namespace StudioApplications {

const QList<ApplicationList::Entry> &entries()
{
    static const QList<ApplicationList::Entry> applications = ApplicationList::entriesOf(Applications::studioApplications());
    return applications;
}

} // namespace StudioApplications
