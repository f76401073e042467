/*
 * Turns a fixed list of applications and the workstations' answers into rows, and derives the
 * texts and actions for those rows. entriesOf() converts the protocol's list, emptyRows() makes
 * one row per entry, and rowsFromAnswers() fills these rows with the answers. The version and
 * status texts read only a row's hosts. For an action, planFor() says what to send and how long to
 * wait before refreshing, while bundleIdsOfSelection() says which applications it concerns.
 * Nothing is kept between calls.
 */
#include "applicationlist.h"

#include "folding.h"

#include <algorithm>

namespace ApplicationList {

QList<Entry> entriesOf(const QList<Applications::Application> &applications)
{
    QList<Entry> entries;
    entries.reserve(applications.size());
    // Names are decoded as UTF-8, so they may hold non-ASCII characters; identifiers and icon
    // names are read as Latin-1.
    for (const Applications::Application &application : applications)
        entries.append({QString::fromUtf8(application.name), QString::fromLatin1(application.bundleID),
                        QString::fromLatin1(application.iconName)});
    return entries;
}

QList<Row> emptyRows(const QList<Entry> &entries)
{
    QList<Row> rows;
    rows.reserve(entries.size());
    for (const Entry &entry : entries)
        rows.append(Row{entry, {}});
    return rows;
}

QList<Row> rowsFromAnswers(const QList<Entry> &entries, const QVariantMap &answersByHost)
{
    // Starting from the empty rows keeps every application in its list position, even one that no
    // workstation reported.
    QList<Row> rows = emptyRows(entries);
    // QVariantMap iterates in host name order: every row lists its workstations alike.
    for (auto host = answersByHost.cbegin(); host != answersByHost.cend(); ++host) {
        if (host.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap applications = host.value().toMap();
        for (Row &row : rows) {
            // The lookup is by exact name, so an entry's name must match the agent's key to the
            // letter.
            const QVariant answer = applications.value(row.entry.name);
            if (answer.typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap entry = answer.toMap();
            entry.insert(QStringLiteral("hostname"), host.key());
            row.hosts.append(entry);
        }
    }
    return rows;
}

QString statusWord(const QVariantMap &host)
{
    // Installed is checked first, so an entry marked running but not installed reads "Not
    // installed".
    if (!Folding::flagOf(host.value(QStringLiteral("installed"))))
        return QStringLiteral("Not installed");
    return Folding::flagOf(host.value(QStringLiteral("running"))) ? QStringLiteral("Running")
                                                                  : QStringLiteral("Not running");
}

QString versionText(const Row &row)
{
    // A single workstation shows its own version text unfolded. Otherwise the folded range is
    // used, and a range without a value becomes an empty string.
    if (row.hosts.size() == 1)
        return row.hosts.first().value(QStringLiteral("version")).toString();
    return Folding::versionRangeInArray(row.hosts, QStringLiteral("version")).value_or(QString());
}

QString statusText(const Row &row)
{
    if (row.hosts.size() == 1)
        return statusWord(row.hosts.first());
    return Folding::aggregatedAppDictStatus(row.hosts).value_or(QString());
}

ActionPlan planFor(Panel panel, Action action)
{
    using namespace std::chrono_literals;
    // The panel changes the log lines and, for a force quit alone, the delay: 2000 ms for the
    // tools and 3000 ms for the studio applications. Quit waits 3000 ms and Launch 2000 ms on both
    // panels.
    const bool tools = panel == Panel::MakersTools;
    switch (action) {
    case Action::ForceQuit:
        return {AgentSelector::forceQuitApp,
                tools ? QStringLiteral("Force-quitting Mendwick applications...")
                      : QStringLiteral("Force-quitting Final Cut Studio applications..."),
                QStringLiteral("Force-quitting %@..."), true, tools ? 2000ms : 3000ms};
    case Action::Quit:
        return {AgentSelector::terminateApp,
                tools ? QStringLiteral("Terminating Mendwick applications...")
                      : QStringLiteral("Terminating Final Cut Studio applications..."),
                QStringLiteral("Terminating %@..."), false, 3000ms};
    // Launch leaves the switch for the return below it, so the function ends with a value on every
    // path.
    case Action::Launch:
        break;
    }
    return {AgentSelector::launchApp,
            tools ? QStringLiteral("Launching Mendwick application...") : QStringLiteral("Launching Final Cut Studio applications..."),
            QStringLiteral("Launching %@..."), false, 2000ms};
}

QStringList bundleIdsOfSelection(const QList<Row> &rows, const QList<Selected> &selection)
{
    // A workstation's line adds its application's row again, and the duplicates go when the
    // identifiers are collected. Selecting row 2, row 0 and a workstation under row 2 gives 2, 0,
    // 2, sorted 0, 2, 2, and so at most two identifiers. The default row of -1 is dropped by the
    // range check.
    QList<int> applications;
    for (const Selected &selected : selection) {
        if (selected.row >= 0 && selected.row < rows.size())
            applications.append(selected.row);
    }
    // The outline lists each application above its workstations: row order is display order.
    std::stable_sort(applications.begin(), applications.end());
    QStringList identifiers;
    for (const int row : applications) {
        const QString identifier = rows.at(row).entry.bundleID;
        // Comparing identifiers, not row numbers, also merges two rows that share one identifier.
        // An empty identifier is skipped because it names no application to act on.
        if (!identifier.isEmpty() && !identifiers.contains(identifier))
            identifiers.append(identifier);
    }
    return identifiers;
}

QString forceQuitQuestion(qsizetype count)
{
    // A count of 1 gives "this application?" and 3 gives "these applications?". The empty string
    // is needed in the singular to remove the "%2" from the text.
    return QStringLiteral("Are you sure you wish to force quit %1 application%2?")
        .arg(count == 1 ? QStringLiteral("this") : QStringLiteral("these"),
             count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace ApplicationList
