#pragma once

#include <QList>

/// The applications the agent reports on and the console lists, in one table: the maker's tools
/// and the studio's applications, each with the name the agent reports it under (the key of its
/// record in the answer of "mendwickAppInfo" and "finalCutStudioAppInfo"), its bundle
/// identifier (what "launchApp:", "terminateApp:" and "forceQuitApp:" take) and the name of the
/// console's small picture of it. Both lists are in the panels' order.
///
/// Plain constant data; thread-safe.
namespace Applications {

struct Application
{
    const char *name;
    const char *bundleID;
    const char *iconName;
};

/// The maker's sixteen tools ("mendwickAppInfo"). The settings tool's identifier is all lower
/// case, unlike the others.
const QList<Application> &makersTools();
/// The studio's nine applications ("finalCutStudioAppInfo"). Final Cut Express shows Final Cut
/// Pro's picture.
const QList<Application> &studioApplications();

} // namespace Applications
