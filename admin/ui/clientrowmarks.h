#pragma once

#include "clientrow.h"

#include <QList>
#include <QString>

/// What a client outline row shows of its client's state, and what a click on its mark does.
/// Plain decisions on the four state values a row reads; the cell delegate and the window apply
/// them.
namespace ClientRowMarks {

struct State
{
    bool processing = false;        // connecting or fetching its configuration
    bool needsMaintenance = false;  // the workstation's user asked for maintenance
    bool connected = false;
    int errorCode = 0;              // 0: none
    TrustRefusal trust = TrustRefusal::None;   // why the workstation's keys were refused
};
State stateOf(const ClientRow &client);

/// What the administrator is told of a refusal of keys: the row's tool tip, in full.
QString trustText(TrustRefusal trust);

/// The trailing mark of a client row: the first that applies of spinner (processing), spanner
/// (maintenance asked), error mark (not connected, or an error code above 0), nothing.
enum class Mark { None, Spinner, Spanner, Error };

struct Look
{
    Mark mark = Mark::None;
    bool errorLook = false;   // the name drawn red
};
Look look(const State &state);

/// The tool tip: the connection and error state come before a maintenance request (unlike the
/// mark). Empty: no tool tip.
QString toolTip(const State &state);

/// What a click on the row's mark (or a double click on a row that cannot show its
/// information) does.
enum class BadgeAction { None, CancelMaintenance, Troubleshoot };
BadgeAction badgeAction(const State &state);

/// The count badge of a group row: how many of its members ask for maintenance (0: no badge).
int groupBadgeCount(const QList<State> &members);

/// Whether a double click opens the information panel (a connected client without error).
bool opensInfoOnDoubleClick(const State &state);

} // namespace ClientRowMarks
