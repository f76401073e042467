#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

/// Readers of the two Qmaster outputs the agent uses: the preference tool's cluster list and the
/// job monitor's XML status. Both are outside input: anything is read without a crash, and
/// what cannot be read is a Failure. Thread-safe; no state.
namespace QmasterOutput {

/// The cluster names in the text of "qmasterprefs -list": the text is split at every " -"; of
/// the pieces that begin with "cluster on" (any letter case), each one's servername "..." is a
/// cluster, named with " Cluster" appended unless it ends so already. In order; "This Computer"
/// is not added here.
QStringList clusterNames(const QString &listText);

/// The batches of the job monitor's status output: batch id -> the attributes of its
/// "batchStatus" element (texts), with "jobs": job id -> the attributes of its "jobStatus"
/// elements, where it has any. Elements are found at any depth, in document order; a later
/// element with the same id replaces an earlier one; a job whose batch is unknown is dropped.
/// Markup that is not well-formed is repaired as far as the parser can; a Failure (the
/// parser's description) when no document results. No entity of the input is expanded and
/// nothing is fetched.
Result<QVariantMap> batchTree(const QByteArray &xml);

} // namespace QmasterOutput
