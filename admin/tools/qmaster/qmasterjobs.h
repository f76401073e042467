#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

/// The Qmaster panel's logic without widgets: the job rows from the workstations' job trees,
/// the selected jobs grouped by workstation, and the picture of a job's status. Plain
/// functions: any thread.
namespace Qmaster {

/// One row per job and workstation from the answers to "qmasterJobs" (host name -> cluster
/// name -> batch identifier -> the batch's attributes with "jobs": job identifier -> the job's
/// attributes): a copy of the job's attributes with "clustername", "hostname" and, when the
/// batch has a name, "batchname". Parts of a tree that are not dictionaries are passed over.
QList<QVariantMap> rowsFromJobTrees(const QVariantMap &answers);

/// The selected rows grouped by their "hostname", each group in the rows' order; rows without
/// a host name are passed over.
QMap<QString, QVariantList> jobsByHost(const QList<QVariantMap> &selectedRows);

/// The image of a job's status: "TickIcon.tif" for "Successful", "ErrorIcon.tif" for
/// "Cancelled" and for any status with "Error" or "Failed", "sync.png" for one beginning with
/// "Processing" or "Hold", otherwise the picture of a movie file ("mov").
QString statusImage(const QString &status);

} // namespace Qmaster
