/*
 * Turns the workstations' plug-in lists into outline rows, and turns disagreements or user
 * requests into lists of planned changes. rowsFromAnswers() builds the rows that syncPlan() and
 * changePlan() later read; both planners build the enabled and access changes of single copies
 * through changeOfCopy(). Nothing is sent from here: a plan is plain data, and agentCall() makes
 * the outgoing call from a planned change once its rights and plug-in data are known. No state is
 * kept between calls.
 */
#include "extendryrows.h"

#include "agentselector.h"
#include "folding.h"
#include "missinghosts.h"
#include "plistvalues.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace Extendry {

namespace {

// The keys of a plug-in record. The entries made up here for missing workstations and planned
// copies use them too, so they can be read like an agent's records.
const QString kHostname = QStringLiteral("hostname");
const QString kName = QStringLiteral("name");
const QString kVersion = QStringLiteral("version");
const QString kModdate = QStringLiteral("moddate");
const QString kFullPath = QStringLiteral("fullPath");
const QString kDisabled = QStringLiteral("disabled");
const QString kAccessType = QStringLiteral("accessType");
const QString kType = QStringLiteral("type");

// A key that is absent from a record reads as an invalid value. False, 0 and an empty text do
// count as present.
bool isPresent(const QVariant &value)
{
    return value.isValid() && !value.isNull();
}

// An empty text counts as no version, which makes newestPlugin() fall back on dates. A version
// stored as a property list number is compared by its text.
std::optional<QString> versionOf(const QVariantMap &record)
{
    const QVariant version = record.value(kVersion);
    if (version.typeId() == QMetaType::QString && !version.toString().isEmpty())
        return version.toString();
    if (isPlistNumber(version))
        return textOfValue(version);
    return std::nullopt;
}

std::optional<QDateTime> dateOf(const QVariantMap &record)
{
    const QVariant date = record.value(kModdate);
    if (date.typeId() == QMetaType::QDateTime && date.toDateTime().isValid())
        return date.toDateTime();
    return std::nullopt;
}

QVariantList recordsOf(const QList<QVariantMap> &records)
{
    QVariantList list;
    for (const QVariantMap &record : records)
        list << record;
    return list;
}

// Flattens the copies of all rows, in row order, into the single list that a rights probe takes.
QVariantList recordsOf(const QList<VSPluginItem> &rows)
{
    QVariantList list;
    for (const VSPluginItem &row : rows)
        list << recordsOf(row.copies());
    return list;
}

/// The enable or access change of one copy on its workstation; nothing without a path.
std::optional<PluginChange> changeOfCopy(PluginRequest::Kind kind, const QVariantMap &copy, int value, bool pauseAfterRights)
{
    const QVariant path = copy.value(kFullPath);
    // The host is checked as well as the path, because a change of one copy must name the
    // workstation it is for. Callers simply skip a copy that yields nothing.
    if (path.typeId() != QMetaType::QString || path.toString().isEmpty() || copy.value(kHostname).toString().isEmpty())
        return std::nullopt;
    const bool enable = kind == PluginRequest::Enable;
    // The final false is only a starting value for the rights; agentCall() overwrites it.
    PluginChange change{SettingsCall{copy.value(kHostname).toString(),
                                     enable ? AgentSelector::extendryEnablePluginSettings : AgentSelector::extendryChangeAccessSettings,
                                     path, value, false}};
    // The probe carries the wanted value along with the copy. Disabling one copy, for example,
    // asks about that record with destDisabled = 1.
    change.probe = RightsProbe{{copy}, {{enable ? QStringLiteral("destDisabled") : QStringLiteral("destAccess"), value}}};
    change.pauseAfterRights = pauseAfterRights;
    return change;
}

} // namespace

QList<VSPluginItem> rowsFromAnswers(const QStringList &selectedHosts, const QVariantMap &answers, bool cancelled)
{
    QList<VSPluginItem> rows;
    // Only workstations that sent a list get in, an empty list included: that one has answered and
    // simply holds no plug-ins.
    QSet<QString> answered;
    // Names are texts as a rule: found by hash; anything else by comparison.
    QHash<QString, qsizetype> rowOfName;
    for (const QString &host : selectedHosts) {
        const QVariant answer = answers.value(host);
        if (answer.typeId() != QMetaType::QVariantList)
            continue;
        answered.insert(host);
        for (const QVariant &value : answer.toList()) {
            if (value.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap record = value.toMap();
            const QVariant name = record.value(kName);
            // The name alone groups copies: an FxPlug and an Audio Unit of one name share a row.
            qsizetype row = -1;
            // If A and B both report "Glow", A's record creates row 0 and B's finds index 0 here
            // and joins it. A record without a name matches nothing and gets a row of its own.
            if (name.typeId() == QMetaType::QString) {
                row = rowOfName.value(name.toString(), -1);
            } else if (isPresent(name)) {
                const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const VSPluginItem &item) {
                    return isPresent(item.name) && plistValuesEqual(item.name, name);
                });
                row = found == rows.cend() ? -1 : found - rows.cbegin();
            }
            if (row >= 0) {
                rows[row].addChild(record, host);
            } else {
                // The index is noted before the append, when the size still equals the position
                // the new row will have.
                if (name.typeId() == QMetaType::QString)
                    rowOfName.insert(name.toString(), rows.size());
                rows.append(VSPluginItem::pluginItemWithDictionary(record, host));
            }
        }
    }
    // This needs a second pass, because the holders of a plug-in are known only after every answer
    // has been read.
    for (VSPluginItem &row : rows) {
        QSet<QString> holders;
        for (const QString &holder : std::as_const(row.hosts))
            holders.insert(holder);
        QList<QVariantMap> missing;
        for (const MissingHosts::Missing &host : MissingHosts::missingOf(selectedHosts, holders, answered, cancelled)) {
            // The entry borrows name, file name and type from the row, so an install can be
            // planned from it although the workstation has no record of its own.
            QVariantMap entry{{kName, row.name},
                              {QStringLiteral("filename"), row.fileName},
                              {kType, row.type},
                              {kVersion, QString()},
                              {kDisabled, Folding::kMixed},
                              {kHostname, host.hostName}};
            if (!host.answered)
                entry.insert(MissingHosts::kUnanswered, true);
            missing.append(entry);
        }
        if (!missing.isEmpty()) {
            // This replaces the state the copies gave the row, so a row can be MissingOnSome while
            // its versions differ too. syncPlan() therefore looks for outdated copies in both
            // states.
            row.missingHosts = missing;
            row.state = VSPluginItem::MissingOnSome;
        }
    }
    return rows;
}

std::optional<QVariantMap> newestPlugin(const VSPluginItem &row)
{
    if (row.children.isEmpty())
        return std::nullopt;
    // The pointer serves the comparisons; the index is kept because the result is fetched through
    // copyAt(), whose record names its workstation.
    qsizetype newest = 0;
    const QVariantMap *candidate = &row.children.first();
    for (qsizetype i = 1; i < row.children.size(); ++i) {
        const QVariantMap &child = row.children.at(i);
        const auto childVersion = versionOf(child);
        const auto childDate = dateOf(child);
        const auto candidateVersion = versionOf(*candidate);
        const auto candidateDate = dateOf(*candidate);
        // With 1.9 as candidate and 1.10 as child, the comparison is negative and the child takes
        // over. Equal versions or dates keep the earlier copy. If one side has only a version and
        // the other only a date, no branch applies and the candidate stays.
        bool newer = false;
        if (childVersion && candidateVersion)
            newer = Folding::compareVersionString(*candidateVersion, *childVersion) < 0;
        else if (childDate && candidateDate)
            newer = *candidateDate < *childDate;
        else if ((childVersion || childDate) && !candidateVersion && !candidateDate)
            newer = true;   // the first copy had neither
        if (newer) {
            candidate = &child;
            newest = i;
        }
    }
    return row.copyAt(newest);
}

// For example, type "FxPlug" and "/Library/Plug-Ins/FxPlug/Glow.fxplug" give
// "~/Library/Plug-Ins/FxPlug/Glow.fxplug". The tilde is left unexpanded, since the home folder
// meant is one on the other workstation.
QString installPath(const QString &type, const QString &fullPath)
{
    const QString file = QFileInfo(fullPath).fileName();
    if (type == QLatin1String("FxPlug"))
        return QStringLiteral("~/Library/Plug-Ins/FxPlug/") + file;
    if (type == QLatin1String("FxScript"))
        return QStringLiteral("~/Library/Preferences/Final Cut Pro User Data/Plugins/") + file;
    if (type == QLatin1String("Audio Unit"))
        return QStringLiteral("~/Library/Audio/Plug-Ins/Components/") + file;
    return file;
}

// An install is bound to one workstation; only a settings call can come without a host.
std::optional<QString> PluginChange::hostname() const
{
    if (const auto *install = std::get_if<PluginInstall>(&call))
        return install->hostname;
    return std::get<SettingsCall>(call).hostname;
}

AgentCall PluginChange::agentCall(bool withRights, const QVariant &data) const
{
    // An install ignores withRights altogether.
    if (const auto *install = std::get_if<PluginInstall>(&call))
        return AgentCall::execute(AgentSelector::extendryInstallPluginWithData, install->entry, takesData ? data : QVariant());
    // The call is filled in on a copy, so the planned change stays as it was and can still be
    // compared or used again.
    SettingsCall sent = std::get<SettingsCall>(call);
    if (takesData)
        sent.obj2 = data;
    sent.withRights = withRights;
    return sent.agentCall();
}

QList<RowSync> syncPlan(const QList<VSPluginItem> &rows, const std::function<bool(const QString &)> &isKnownHost)
{
    QList<RowSync> plan;
    // The row is taken by value because planned installs are added to it below; the caller's rows
    // must not show copies that do not exist yet.
    for (VSPluginItem row : rows) {
        if (row.state == VSPluginItem::Agreeing)
            continue;
        RowSync sync;
        sync.name = row.name;
        // The majority is taken before any planned copy joins the row, so only copies that really
        // exist have a vote. Without common values the map is empty and both settings steps below
        // are skipped.
        const auto majority = Folding::commonValuesForDictArray(row.children).value_or(QVariantMap());
        if (row.state == VSPluginItem::VersionsDiffer || row.state == VSPluginItem::MissingOnSome) {
            sync.needsData = true;
            sync.newest = newestPlugin(row);
            if (!sync.newest) {
                // The row stays in the plan with needsData set and no newest copy, which tells the
                // caller that it cannot be synced.
                plan.append(sync);
                continue;
            }
            const QVariant newestVersion = sync.newest->value(kVersion);
            const QList<QVariantMap> copies = row.copies();
            // Each update of this row asks about all its present copies, not just the one being
            // replaced. The settings are empty because an update changes neither state nor access.
            const RightsProbe rowProbe{recordsOf(copies), {}};
            for (const QVariantMap &child : copies) {
                const QVariant version = child.value(kVersion);
                // With copies at 2.0 and 2.10, the newest is 2.10 and only the 2.0 copy is
                // updated. Where either version is absent, equality cannot be shown and the copy
                // is updated.
                if (isPresent(version) && isPresent(newestVersion) && plistValuesEqual(version, newestVersion))
                    continue;
                PluginChange update{SettingsCall{child.value(kHostname).toString(), AgentSelector::extendryUpdatePluginSettings,
                                                 child, QVariant(), false}};
                update.probe = rowProbe;
                update.takesData = true;
                sync.changes.append(update);
            }
            // The first existing copy lends its type and file name to the planned ones. It is read
            // before the loop adds to the row.
            const QVariantMap first = row.children.value(0);
            for (const QVariantMap &entry : row.missingHosts.value_or(QList<QVariantMap>())) {
                const QString host = entry.value(kHostname).toString();
                // A workstation that did not answer may hold a newer copy: it gets nothing.
                if (host.isEmpty() || !isKnownHost(host) || !MissingHosts::mayChange(entry))
                    continue;
                // No probe is set, so the install goes out without asking about rights.
                PluginChange install{PluginInstall{host, entry}};
                install.takesData = true;
                sync.changes.append(install);
                // The new copy takes part in the enabled and access changes below.
                row.addChild({{kDisabled, false},
                              {kAccessType, 1},
                              {kType, first.value(kType)},
                              {kName, row.name},
                              {kFullPath, installPath(first.value(kType).toString(), first.value(kFullPath).toString())}},
                             host);
            }
        }
        // Every copy, those just installed too.
        const QList<QVariantMap> copies = row.copies();
        if (majority.contains(kDisabled)) {
            const int wanted = Folding::flagOf(majority.value(kDisabled)) ? 1 : 0;
            for (const QVariantMap &child : copies) {
                // A copy that does not state its flag gets the change too, rather than passing for
                // one that matches.
                if (integerOf(child.value(kDisabled)) == wanted && isPresent(child.value(kDisabled)))
                    continue;
                if (auto change = changeOfCopy(PluginRequest::Enable, child, wanted, true))
                    sync.changes.append(*change);
            }
        }
        if (majority.contains(kAccessType)) {
            // A planned copy starts at 1, so a majority of 0 (All Users) adds an access change for
            // it here.
            const int wanted = int(integerOf(majority.value(kAccessType)));
            for (const QVariantMap &child : copies) {
                if (isPresent(child.value(kAccessType)) && integerOf(child.value(kAccessType)) == wanted)
                    continue;
                if (auto change = changeOfCopy(PluginRequest::Access, child, wanted, true))
                    sync.changes.append(*change);
            }
        }
        // A row in disagreement is listed even when no change came out of it.
        plan.append(sync);
    }
    return plan;
}

QList<PluginChange> changePlan(const PluginRequest &request, const QList<VSPluginItem> &rows)
{
    QList<PluginChange> plan;
    const bool enable = request.kind == PluginRequest::Enable;
    // The request's own copy or row is used as it stands; the current rows matter only for a
    // request that names no plug-in.
    if (const auto *copy = std::get_if<QVariantMap>(&request.plugin)) {
        if (auto change = changeOfCopy(request.kind, *copy, request.value, true))
            plan.append(*change);
    } else if (const auto *row = std::get_if<VSPluginItem>(&request.plugin)) {
        // Access changes of every copy of a row make no pause after the calls with rights.
        for (const QVariantMap &child : row->copies()) {
            if (auto change = changeOfCopy(request.kind, child, request.value, enable))
                plan.append(*change);
        }
    } else {
        // One call covers everything: no host stands for every selected workstation, and an empty
        // path for every plug-in there. It is planned even when there are no rows.
        PluginChange every{SettingsCall{std::nullopt,
                                        enable ? AgentSelector::extendryEnablePluginSettings : AgentSelector::extendryChangeAccessSettings,
                                        QVariant(), request.value, false}};
        // The probe lists the copies of all rows, since the call will touch each of them.
        every.probe = RightsProbe{recordsOf(rows), {{enable ? QStringLiteral("destDisabled") : QStringLiteral("destAccess"), request.value}}};
        every.pauseAfterRights = true;
        plan.append(every);
    }
    return plan;
}

} // namespace Extendry
