/*
 * Flattens the nested answers of the workstations into rows, and groups chosen rows by workstation
 * again for the way back. The "hostname" that rowsFromJobTrees() puts into a row is what
 * jobsByHost() later reads, so the two must keep to the same key.
 */
#include "qmasterjobs.h"

namespace Qmaster {

namespace {
bool isDictionary(const QVariant &value)
{
    return value.typeId() == QMetaType::QVariantMap;
}
} // namespace

QList<QVariantMap> rowsFromJobTrees(const QVariantMap &answers)
{
    QList<QVariantMap> rows;
    // Maps iterate in key order, so rows come sorted by host, then cluster, batch and job
    // identifier, compared as strings: "10" comes before "9".
    for (auto host = answers.cbegin(); host != answers.cend(); ++host) {
        if (!isDictionary(host.value()))
            continue;
        const QVariantMap clusters = host.value().toMap();
        for (auto cluster = clusters.cbegin(); cluster != clusters.cend(); ++cluster) {
            if (!isDictionary(cluster.value()))
                continue;
            const QVariantMap batches = cluster.value().toMap();
            for (const QVariant &batchValue : batches) {
                if (!isDictionary(batchValue))
                    continue;
                const QVariantMap batch = batchValue.toMap();
                const QVariant batchName = batch.value(QStringLiteral("name"));
                const QVariant jobs = batch.value(QStringLiteral("jobs"));
                if (!isDictionary(jobs))
                    continue;
                // Only the values are visited: the batch and job identifiers that serve as keys do
                // not reach the row unless the attributes repeat them.
                for (const QVariant &jobValue : jobs.toMap()) {
                    if (!isDictionary(jobValue))
                        continue;
                    QVariantMap row = jobValue.toMap();
                    // insert() replaces, so the place in the tree wins over an attribute of the
                    // same name in the job.
                    row.insert(QStringLiteral("clustername"), cluster.key());
                    row.insert(QStringLiteral("hostname"), host.key());
                    if (batchName.isValid() && !batchName.isNull())
                        row.insert(QStringLiteral("batchname"), batchName);
                    rows.append(row);
                }
            }
        }
    }
    return rows;
}

QMap<QString, QVariantList> jobsByHost(const QList<QVariantMap> &selectedRows)
{
    QMap<QString, QVariantList> byHost;
    for (const QVariantMap &row : selectedRows) {
        const QVariant host = row.value(QStringLiteral("hostname"));
        if (host.typeId() != QMetaType::QString || host.toString().isEmpty())
            continue;
        // The group is created with its first row, so no host has an empty list.
        byHost[host.toString()].append(row);
    }
    return byHost;
}

QString statusImage(const QString &status)
{
    if (status == QLatin1String("Successful"))
        return QStringLiteral("TickIcon.tif");
    if (status == QLatin1String("Cancelled"))
        return QStringLiteral("ErrorIcon.tif");
    // The order of the tests decides when two fit: "Processing Error" stops here with sync.png,
    // while "Holding Failed" meets the "Failed" test before the "Hold" one and gets ErrorIcon.tif.
    // Comparison is case-sensitive.
    if (status.startsWith(QLatin1String("Processing")))
        return QStringLiteral("sync.png");
    if (status.contains(QLatin1String("Error")) || status.contains(QLatin1String("Failed")))
        return QStringLiteral("ErrorIcon.tif");
    if (status.startsWith(QLatin1String("Hold")))
        return QStringLiteral("sync.png");
    return QStringLiteral("mov");
}

} // namespace Qmaster
