/*
 * Turns the update entries reported by workstations into rows for the outline, and ticked rows
 * into the calls or addresses that install them. build() folds entries from several workstations
 * into one row through addChild(), which stores each workstation's name in its child entry;
 * hostNames() reads those names back when installCalls() and manualPlan() make one call per
 * workstation. Both plans read the `selected` ticks that applyInstallType() adjusts, so a change
 * of installation type has to be applied before a plan is made. Nothing is kept between calls: all
 * state travels in the rows passed in.
 */
#include "softwareupdateitems.h"

#include "agentselector.h"
#include "wirevalue.h"

#include <QSet>

namespace {

// addChild() writes this key and hostNames() reads it; the model looks up the same key when it
// shows a workstation, so both spellings have to agree.
const QString kHostName = QStringLiteral("hostname");

/// A value that the update tool on a workstation could take for one of its options, or that
/// ends its argument early.
bool unsafeArgument(const QString &value)
{
    // An empty value counts as well, so a row with a blank target yields no call.
    return value.isEmpty() || value.startsWith(QLatin1Char('-')) || value.contains(QChar(0));
}

} // namespace

VSSoftwareUpdateItem VSSoftwareUpdateItem::softwareUpdateItemWithDictionary(const QVariantMap &entry,
                                                                            const QString &hostName)
{
    VSSoftwareUpdateItem item;
    item.addChild(entry, hostName);
    item.manualOnly = boolOf(entry.value(QStringLiteral("manualOnly")));
    // A manual-only row starts unticked because the automatic type cannot install it;
    // applyInstallType() ticks it when the manual type is chosen.
    item.selected = item.manualOnly ? 0 : 1;
    return item;
}

// `entry` is taken by value because the host name is written into this copy; the caller's map
// stays as it was.
void VSSoftwareUpdateItem::addChild(QVariantMap entry, const QString &hostName)
{
    if (!hostName.isEmpty()) {
        entry.insert(kHostName, hostName);
        children.append(entry);
    }
    // The first workstation brings size() to 1 and goes on to fill the fields; the second brings
    // it to 2 and returns here. The console's own record has no host name, so it passes with
    // size() 0.
    if (children.size() != 1 && !hostName.isEmpty())
        return;
    title = textOf(entry.value(QStringLiteral("title")));
    type = textOf(entry.value(QStringLiteral("type")));
    const QString group = textOf(entry.value(QStringLiteral("groupid")));
    // The group identifier wins because build() looks for an existing row by comparing an entry's
    // "groupid" with this field.
    bundleID = group.isEmpty() ? textOf(entry.value(QStringLiteral("bundleid"))) : group;
    downloadSize = textOf(entry.value(QStringLiteral("size")));
    changeList = textOf(entry.value(QStringLiteral("changelist")));
    appPath = textOf(entry.value(QStringLiteral("path")));
    const QString url = textOf(entry.value(QStringLiteral("url")));
    downloadURL = url.isEmpty() ? QUrl() : QUrl(url);
    manualOnly = boolOf(entry.value(QStringLiteral("manualOnly")));
}

bool VSSoftwareUpdateItem::isClientAgent() const
{
    if (bundleID.toLower() == kClientAgentID)
        return true;
    // bundleID may hold a group identifier, so the children's own "bundleid" values are checked
    // too. The values are lowered before the comparison, which works because kClientAgentID is
    // itself written in lower case.
    return std::any_of(children.begin(), children.end(), [](const QVariantMap &child) {
        return textOf(child.value(QStringLiteral("bundleid"))).toLower() == kClientAgentID;
    });
}

QStringList VSSoftwareUpdateItem::hostNames() const
{
    QStringList hosts;
    for (const QVariantMap &child : children)
        hosts << textOf(child.value(kHostName));
    return hosts;
}

namespace SoftwareUpdateList {

QList<VSSoftwareUpdateItem> build(const std::optional<QVariantMap> &selfRecord,
                                  const QList<std::pair<QString, QVariant>> &answersByHost)
{
    QList<VSSoftwareUpdateItem> items;
    if (selfRecord)
        items.append(VSSoftwareUpdateItem::softwareUpdateItemWithDictionary(*selfRecord, QString()));

    // Whether any workstation offers an update of the client agent itself.
    bool clientAgentOffered = false;
    // This needs a pass of its own: an agent update found on the last workstation must also hold
    // back the other updates of the first one.
    for (const auto &[host, answer] : answersByHost) {
        for (const QVariant &value : listOf(dictionaryOf(answer).value(QStringLiteral("updates")))) {
            if (textOf(dictionaryOf(value).value(QStringLiteral("bundleid"))).toLower() == VSSoftwareUpdateItem::kClientAgentID)
                clientAgentOffered = true;
        }
    }

    for (const auto &[host, answer] : answersByHost) {
        for (const QVariant &value : listOf(dictionaryOf(answer).value(QStringLiteral("updates")))) {
            if (value.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap entry = value.toMap();
            const QString group = textOf(entry.value(QStringLiteral("groupid")));
            if (!group.isEmpty()) {
                auto existing = std::find_if(items.begin(), items.end(),
                                             [&](const VSSoftwareUpdateItem &item) { return item.bundleID == group; });
                // Rows dropped by the filter below never reach `items`, so an entry can join only
                // a row that was kept.
                if (existing != items.end()) {
                    existing->addChild(entry, host);
                    continue;
                }
            }
            const VSSoftwareUpdateItem item = VSSoftwareUpdateItem::softwareUpdateItemWithDictionary(entry, host);
            // If one workstation offers an agent update and another offers something else, the
            // agent's row stays and the other is dropped. A record for the console has the same
            // effect, even when no agent update is offered.
            if (item.isClientAgent() || (!clientAgentOffered && !selfRecord))
                items.append(item);
        }
    }
    return items;
}

QString changeListForUpdate(const VSSoftwareUpdateItem &item)
{
    if (item.manualOnly) {
        // arg() applies to the second literal alone; the notice is joined in front of it
        // unchanged.
        return QStringLiteral("<div style=\"font-family:Helvetica;margin:10px;border:thin solid #777;"
                              "background-color:#EEE;padding:10px;margin-bottom:5px;\"><b>Important:</b> This update "
                              "must be installed manually. Select the Manual option under Installation Type  below."
                              "</div>")
               + QStringLiteral("<div style=\"padding-top:5px;font-family:Helvetica\">%1</div>").arg(item.changeList);
    }
    return QStringLiteral("<div style=\"font-family:Helvetica;\">%1</div>").arg(item.changeList);
}

bool installEnabled(const QList<VSSoftwareUpdateItem> &items)
{
    return std::any_of(items.begin(), items.end(), [](const VSSoftwareUpdateItem &item) { return item.selected == 1; });
}

void applyInstallType(QList<VSSoftwareUpdateItem> &items, bool manual)
{
    for (VSSoftwareUpdateItem &item : items) {
        if (item.manualOnly)
            item.selected = manual ? 1 : 0;
    }
}

bool checkable(const VSSoftwareUpdateItem &item, bool manual)
{
    return !item.manualOnly || manual;
}

QString displayHostName(const QString &hostName)
{
    // At most one suffix is removed, and the final dot is part of it: "mac7.local." becomes
    // "mac7", while "mac7.local" stays whole.
    for (const QLatin1String suffix : {QLatin1String(".local."), QLatin1String(".virtual.")}) {
        if (hostName.endsWith(suffix))
            return hostName.left(hostName.size() - suffix.size());
    }
    return hostName;
}

QList<InstallCall> installCalls(const VSSoftwareUpdateItem &item, QStringList *refused)
{
    // What the listing gave for this update, over all its workstations.
    QSet<QString> types;
    // Three keys are gathered because bundleID can hold either identifier, while a "sparkle" row
    // sends its path.
    QSet<QString> targets;
    for (const QVariantMap &child : item.children) {
        types.insert(textOf(child.value(QStringLiteral("type"))));
        for (const char *key : {"groupid", "bundleid", "path"})
            targets.insert(textOf(child.value(QString::fromLatin1(key))));
    }
    const QString target = item.type == VSSoftwareUpdateItem::kSparkleType ? item.appPath : item.bundleID;
    // The verdict covers the whole row: either each of its workstations gets a call, or each is
    // added to `refused`.
    const bool sendable = types.contains(item.type) && targets.contains(target) && !unsafeArgument(item.type)
                          && !unsafeArgument(target);

    QList<InstallCall> calls;
    for (const QString &host : item.hostNames()) {
        if (!sendable) {
            if (refused)
                refused->append(host);
            continue;
        }
        AgentCall call = AgentCall::authorized(AgentSelector::installVellastoneSoftwareUpdateSettings, item.type, target);
        call.awaitAgents = true;
        calls.append({host, call});
    }
    return calls;
}

AutomaticPlan automaticPlan(const QList<VSSoftwareUpdateItem> &items)
{
    AutomaticPlan plan;
    // The first pass has to finish before rows are collected, since the agent's row may come after
    // the console's and decides what the second pass does there.
    for (const VSSoftwareUpdateItem &item : items) {
        if (item.selected != 1)
            continue;
        // Ticked rows with 3 and 1 workstations give 40; the console's own row has no children and
        // adds nothing.
        plan.progressMaximum += 10 * int(item.children.size());
        if (item.isClientAgent())
            plan.clientAgentUpdate = true;
        if (item.isSelf())
            plan.selfUpdateURL = item.downloadURL.toString();
    }
    // The console's own row ends the agents' part unless the client agents update too (then the
    // agents install first and the console follows once they are done).
    for (const VSSoftwareUpdateItem &item : items) {
        if (item.selected != 1)
            continue;
        if (item.isSelf()) {
            if (plan.clientAgentUpdate)
                continue;
            // build() puts the console's row first, so when it is ticked without an agent update,
            // the plan's `items` stays empty and selfOnly() holds.
            break;
        }
        plan.items.append(item);
    }
    return plan;
}

ManualPlan manualPlan(const QList<VSSoftwareUpdateItem> &items)
{
    ManualPlan plan;
    for (const VSSoftwareUpdateItem &item : items) {
        if (item.selected != 1)
            continue;
        if (item.isSelf()) {
            // The console's row has no workstation to call, so its page is opened here; a row
            // without a usable address is passed over.
            if (item.downloadURL.isValid() && !item.downloadURL.isEmpty())
                plan.openHere.append(item.downloadURL);
            continue;
        }
        // Each workstation gets the row's one address, which came from the first workstation's
        // entry.
        for (const QString &host : item.hostNames()) {
            plan.calls.append({host, AgentCall::execute(AgentSelector::softwareUpdateManualInstall,
                                                        item.downloadURL.toString())});
        }
    }
    return plan;
}

} // namespace SoftwareUpdateList
