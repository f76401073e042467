/*
 * Lists the asked workstations that hold none of a row's copies, and blocks changes to those
 * marked as unanswered.
 */
#include "missinghosts.h"

namespace MissingHosts {

QList<Missing> missingOf(const QStringList &asked, const QSet<QString> &holders, const QSet<QString> &answered, bool cancelled)
{
    QList<Missing> missing;
    if (cancelled)
        return missing;
    for (const QString &host : asked) {
        if (!holders.contains(host))
            missing.append({host, answered.contains(host)});
    }
    return missing;
}

bool mayChange(const QVariantMap &placeholder)
{
    // A placeholder without the key reads as false here, so it counts as answered and may be
    // changed.
    return !placeholder.value(kUnanswered).toBool();
}

} // namespace MissingHosts
