#include "clientrowmarks.h"

namespace ClientRowMarks {

Look look(const State &state)
{
    if (state.processing)
        return {Mark::Spinner, !state.connected};
    if (state.needsMaintenance)
        return {Mark::Spanner, false};
    if (!state.connected)
        return {Mark::Error, true};
    if (state.errorCode > 0)
        return {Mark::Error, true};
    return {Mark::None, false};
}

QString toolTip(const State &state)
{
    if (!state.connected)
        return QStringLiteral("Client is not connected");
    switch (state.errorCode) {
    case 0:
        break;
    case 2006:
        return QStringLiteral("Mendwick Network Client is outdated on this machine. Please install a more recent version.");
    case 2007:
        return QStringLiteral("Mendwick is outdated on this machine. Please install a more recent version.");
    case 2008:
        return QStringLiteral("Connection timed out. Please make sure that you have the latest version of the client software.");
    default:
        return QStringLiteral("Unknown error. Please check error logs on the local machine.");
    }
    if (state.needsMaintenance)
        return QStringLiteral("User requested maintenance on this system");
    return {};
}

BadgeAction badgeAction(const State &state)
{
    if (state.needsMaintenance)
        return BadgeAction::CancelMaintenance;
    if (!state.connected || state.errorCode > 0)
        return BadgeAction::Troubleshoot;
    return BadgeAction::None;
}

int groupBadgeCount(const QList<State> &members)
{
    int count = 0;
    for (const State &member : members)
        count += member.needsMaintenance ? 1 : 0;
    return count;
}

bool opensInfoOnDoubleClick(const State &state)
{
    return state.connected && state.errorCode == 0;
}

} // namespace ClientRowMarks
