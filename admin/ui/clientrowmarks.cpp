/*
 * Derives what a client row shows and does from a small State value: its mark, its tool tip, the
 * action behind the mark and whether a double click opens the info. stateOf() builds that value
 * from a ClientRow, and the other functions depend on their arguments alone. Each one tests
 * conditions in its own order, so a change of priority in one does not carry over to the others.
 */
#include "clientrowmarks.h"

namespace ClientRowMarks {

Look look(const State &state)
{
    // The first match wins: processing hides maintenance, which hides a lost connection, which
    // hides an error code. A busy client that is not connected gets the spinner with the second
    // value true.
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

State stateOf(const ClientRow &client)
{
    // Filled by position, so the order must match the fields of State.
    return {client.isProcessing, client.needsMaintenance, client.isConnected, client.errorCode, client.trust};
}

QString trustText(TrustRefusal trust)
{
    switch (trust) {
    case TrustRefusal::ConsoleNotAuthorized:
        return QStringLiteral("This workstation does not authorise this console. Add this console's key (About Mendwick "
                              "Network Admin, Copy Key) to \"AuthorizedConsoles\" in /etc/mendwick/settings.plist on the "
                              "workstation; it takes effect at the next connection.");
    case TrustRefusal::KeyChanged:
        return QStringLiteral("This workstation showed another key than the one pinned at its first connection, so it is "
                              "refused. Check the new key on the workstation (its agent logs \"Workstation key\" at start); "
                              "if it is right, remove the workstation from the list and add it again to accept it.");
    case TrustRefusal::None:
        break;
    }
    return {};
}

QString toolTip(const State &state)
{
    // The connection comes first here and maintenance last, unlike in look(). A connected client
    // with maintenance requested and code 2007 shows the spanner, but its tip is the outdated
    // message.
    if (!state.connected && state.trust != TrustRefusal::None)
        return trustText(state.trust);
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
    // Maintenance goes before errors, as in look(), so a click on the spanner cancels the
    // maintenance even when the client is disconnected.
    if (state.needsMaintenance)
        return BadgeAction::CancelMaintenance;
    if (!state.connected || state.errorCode > 0)
        return BadgeAction::Troubleshoot;
    return BadgeAction::None;
}

int groupBadgeCount(const QList<State> &members)
{
    int count = 0;
    // Counts maintenance requests only; disconnected or failing members do not add to the number.
    for (const State &member : members)
        count += member.needsMaintenance ? 1 : 0;
    return count;
}

bool opensInfoOnDoubleClick(const State &state)
{
    return state.connected && state.errorCode == 0;
}

} // namespace ClientRowMarks
