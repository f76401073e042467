/*
 * Turns the backup lists that workstations answer into table rows, and builds what goes back to
 * them: the dictionary of a backup and the steps of a restore. The "hostname" that rows() adds to
 * an entry is what restoreSteps() later reads to tell the backup's own workstation from the
 * others.
 */
#include "settlewisebackups.h"

#include "agentselector.h"
#include "toolarguments.h"

namespace SettlewiseBackups {

QStringList typeNames()
{
    // The order matters: the sheet passes the position in this list on as the type, and
    // typeImage() reads 0, 1 and 2 in the same order.
    return {QStringLiteral("User"), QStringLiteral("Project"), QStringLiteral("Workflow")};
}

QString typeImage(const QVariant &type)
{
    bool isNumber = false;
    const qlonglong number = type.toLongLong(&isNumber);
    // A string such as "1" converts to a number as well, so the type is checked too and text gets
    // no image.
    if (!isNumber || type.typeId() == QMetaType::QString)
        return {};
    switch (number) {
    case 0: return QStringLiteral("User-18");
    case 1: return QStringLiteral("FCPProj-18");
    case 2: return QStringLiteral("Workflow-18");
    default: return {};
    }
}

QList<QVariantMap> rows(const QVariantMap &listsByHost)
{
    QList<QVariantMap> all;
    for (auto host = listsByHost.cbegin(); host != listsByHost.cend(); ++host) {
        if (host.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap list = host.value().toMap();
        for (const QVariant &value : list) {
            if (value.typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap entry = value.toMap();
            // Replaces any "hostname" the entry brought along, so the row names the host whose
            // list it came from.
            entry.insert(QStringLiteral("hostname"), host.key());
            all.append(entry);
        }
    }
    return all;
}

std::optional<std::pair<QString, QString>> nameRefusal(const QString &name)
{
    if (ToolArguments::isPlainBackupName(name))
        return std::nullopt;
    return std::pair{QStringLiteral("You must enter a backup name"), QStringLiteral("You must enter a valid name for this backup.")};
}

QVariantMap backupRequest(const QString &name, int type, const QString &keyList)
{
    return {{QStringLiteral("backupName"), name}, {QStringLiteral("backupType"), type}, {QStringLiteral("keys"), keyList}};
}

QList<CallSequence::Step> restoreSteps(const QVariantMap &entry, const QByteArray &archive, const QList<ClientRow> &targets)
{
    const QString origin = entry.value(QStringLiteral("hostname")).toString();
    const QString path = entry.value(QStringLiteral("path")).toString();
    QList<CallSequence::Step> steps;
    for (const ClientRow &target : targets) {
        // With origin a and targets a and b, a gets the local restore with the path and b the
        // remote one with the archive. The check for an empty origin keeps a row without a host
        // name from matching a target that has none either.
        if (!origin.isEmpty() && target.hostName == origin)
            steps.append({AgentCall::execute(AgentSelector::settlewiseRestoreLocalBackup, path), {target}});
        else
            steps.append({AgentCall::execute(AgentSelector::settlewiseRestoreRemoteBackup, archive), {target}});
    }
    return steps;
}

} // namespace SettlewiseBackups
