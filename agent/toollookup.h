#pragma once

#include "result.h"

#include <QString>
#include <QStringList>

#include <optional>

/// Finding the maker's tools by bundle identifier, the walk that lists the installed ones, and
/// whether a tool may run as root. Stateless; any thread; reads the disk afresh on each call.
namespace ToolLookup {

/// The bundles of the maker's tools in `folder` and its plain sub-folders, in walk order;
/// nothing when `folder` cannot be listed or is a link back into the Applications folder.
/// A folder reached twice (through links) is walked once.
std::optional<QStringList> vsAppsInFolder(const QString &folder);
/// The local Applications folder that the index walks.
QString localApplications();
/// The bundle in `folder` (not below it) whose identifier is exactly `bundleIdentifier`;
/// empty when there is none.
QString pathForBundleID(const QString &bundleIdentifier, const QString &folder);
/// A tool's bundle: Applications/Vellastone/Mendwick, Applications/Vellastone, Applications,
/// then every application bundle the workspace knows and the agent's own bundle. Empty when it
/// is not installed.
QString pathForAppWithBundleID(const QString &bundleIdentifier);
/// The tool's executable: "<bundle>/Contents/MacOS/<bundle name without extension>"; empty
/// when the tool is not installed.
QString exePathForAppWithBundleID(const QString &bundleIdentifier);
/// The executable inside a bundle folder.
QString executableOfBundle(const QString &bundle);
/// The "CFBundleIdentifier" of a bundle's information file; empty when unreadable.
QString identifierOf(const QString &bundle);
/// The tool's executable (exePathForAppWithBundleID), with the log line of the lookup ("Found
/// application at path %@ for bundle ID %@", or `notFoundLine` when it is not installed): the
/// one place that logs it. Empty when not installed.
QString findTool(const QString &bundleIdentifier, const QString &notFoundLine);
/// Whether root may run `executable`: it fails, saying why, when someone other than root or
/// `adminUser` could change it or its bundle.
Result<void> checkTrusted(const QString &executable, const QString &adminUser);

} // namespace ToolLookup
