#pragma once

#include "clientrow.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

/// The difference finder's logic without widgets: the three categories the administrator sorts
/// the workstations into, the drops between them, and the comparison of the system facts of the
/// non-working workstations with those of the working ones. Plain functions of their
/// arguments: any thread.
///
/// System facts are the dictionary an agent answers to "diffFinderSystemInfo": version texts
/// ("OS X Version", "Final Cut Pro Version", ...; empty for an application not installed),
/// "Plugins" (a list of plug-in records), "Frameworks" and "Kexts" (file name -> {"name",
/// "fullPath", "version"}).
namespace DiffFinder {

struct Computer
{
    QString title;      // the workstation's name
    QString hostname;
    QByteArray icon;    // image data; empty for none
    friend bool operator==(const Computer &, const Computer &) = default;
};

struct Category
{
    QString title;   // "Working", "Not Working" or "Unassigned"
    QList<Computer> children;
    friend bool operator==(const Category &, const Category &) = default;
};

enum CategoryIndex { Working = 0, NotWorking = 1, Unassigned = 2 };

/// Working and Not Working empty, every workstation with a host name in Unassigned, in the
/// given order.
QList<Category> initialCategories(const QList<ClientRow> &workstations);

/// The line an empty category shows in the outline; nothing for Unassigned.
std::optional<QString> placeholderOf(int category);

/// The categories after a drop of the workstations `hostnames` on `target` (out of range:
/// Unassigned): each is taken out of wherever it was and appended to the target in drop order;
/// a host name no category holds is passed over, and none is held twice.
QList<Category> moveComputers(QList<Category> categories, const QStringList &hostnames, int target);

/// The drag data of the difference finder: host names only, as a JSON list of texts.
inline const QString kDragMimeType = QStringLiteral("application/x-mendwick-difffinder-hosts");
QByteArray dragPayload(const QStringList &hostnames);
/// The host names of a drop; nothing for data that is not a JSON list of texts.
std::optional<QStringList> hostnamesOfPayload(const QByteArray &payload);

/// Why Calculate cannot start: the alert's message and text, and the log line.
struct Refusal
{
    QString message;
    QString informativeText;
    QString logLine;
};
/// Nothing when both Working and Not Working hold a workstation.
std::optional<Refusal> calculateRefusal(const QList<Category> &categories);

/// One line of the results: the fact, the non-working workstations' value, the working ones'
/// value or range ("lowest - highest").
struct DiffRow
{
    QString description;
    QString nonworking;
    QString working;
    friend bool operator==(const DiffRow &, const DiffRow &) = default;
};

/// The non-working workstations' text facts folded into one: a fact whose values carry a point
/// (versions) stands at the highest version reported; one without must be the same text on
/// every workstation, or it is left out. Nothing for no facts.
std::optional<QVariantMap> commonOrHighestStats(const QList<QVariantMap> &nonworking);

/// The items under `key` ("Plugins", "Frameworks", "Kexts") of the first non-working
/// workstation that every non-working workstation holds, matched by "name". Nothing for no
/// facts.
std::optional<QList<QVariantMap>> commonItems(const QList<QVariantMap> &nonworking, const QString &key);

/// The version differences of common frameworks or kernel extensions against the working
/// workstations; an item no working workstation holds yields no row here.
QList<DiffRow> versionDifferences(const QList<QVariantMap> &common, const QList<QVariantMap> &working, const QString &key);

/// Every fact in which the non-working workstations differ from all working ones: text facts,
/// framework and kernel extension versions, then plug-ins, frameworks and kernel extensions
/// that no working workstation holds. `step` hears each of the six comparisons' log line
/// ("Comparing app versions...", ...) as it begins, also when there is nothing to compare; it is
/// called on the calling thread.
QList<DiffRow> differences(const QList<QVariantMap> &nonworking, const QList<QVariantMap> &working,
                           const std::function<void(const QString &line)> &step = {});

} // namespace DiffFinder
