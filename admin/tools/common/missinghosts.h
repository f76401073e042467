#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

/// The one rule of the folded outlines (scheduled tasks, plug-ins) for the workstations a row
/// lacks. Plain functions: any thread.
namespace MissingHosts {

/// The key a placeholder carries (true) when its workstation gave no answer to the fetch
/// (offline, refused, an answer of the wrong kind): it is shown as missing, since nothing of it
/// is there, but what it holds is unknown, so a change is never sent to it.
inline const QString kUnanswered = QStringLiteral("unanswered");

/// One workstation a row lacks.
struct Missing
{
    QString hostName;
    bool answered = false;
    friend bool operator==(const Missing &, const Missing &) = default;
};

/// The workstations a row lacks, in the order they were asked: every asked workstation whose host
/// name none of the row's copies carries, those that answered and those that did not, also when
/// another workstation holds two copies. None at all when the fetch was cancelled: some were never
/// asked, and the pass is not made.
QList<Missing> missingOf(const QStringList &asked, const QSet<QString> &holders, const QSet<QString> &answered, bool cancelled);

/// Whether a change may go to the workstation of `placeholder`: it answered the fetch that found
/// it missing.
bool mayChange(const QVariantMap &placeholder);

} // namespace MissingHosts
