/*
 * Turns a client's recorded state into the words the troubleshooter window shows: a short status
 * with an icon name, a numbered list of things to try, and the row to select first.
 * TroubleshooterRow::of copies the fields needed from a ClientRow, the model holds a list of such
 * copies, and the free functions work on their arguments alone, so the same row gives the same
 * text each time. The advice is put together from small step functions, some with a fixed number
 * in their text and some that are given one, so each list must place them where the numbers run
 * on. Both the status and the advice look at the connection first, then at a refused key, and at
 * the error code only for a connected client.
 */
#include "connectiontroubleshooter.h"

#include "clientpaths.h"
#include "clientrow.h"

namespace {

// These names leave through Status::iconName and the model's IconNameRole. The tick goes only with
// a connected client whose error code is 0; every other status carries the error icon.
const QString kTick = QStringLiteral("TickIcon");
const QString kError = QStringLiteral("ErrorIcon");

// Where the agent lives on a client computer.
QString agentLocation()
{
    return ClientPaths::defaultExecutablePath();
}

// The steps every list shares, by their number.
QString firewallOff()
{
    // The number is part of the text, as in the steps up to 6, so a list that uses this step must
    // have exactly one item before it.
    return QStringLiteral("2. In the firewall settings of the client computers (such as ufw or firewalld), make sure "
                          "incoming connections are not blocked altogether.");
}

QString firewallList()
{
    // The path is asked for without naming a client, so the text gives the same location whichever
    // workstation is troubled.
    return QStringLiteral("3. If the firewall lets through only the services and ports it lists, make sure the client "
                          "computers allow the port MDWKNetClient listens on, and that every computer allows DNS-SD "
                          "(UDP port 5353) (MDWKNetClient is located at %1).")
        .arg(agentLocation());
}

QString toggleSwitch()
{
    return QStringLiteral("4. In the Mendwick Network Client control pane, toggle the switch to the Off position, wait a "
                          "few seconds and then toggle it back to On.");
}

QString reconnectNetwork()
{
    return QStringLiteral("5. Try disabling your network connection and then re-enabling it. If you are connected to a "
                          "wireless network, this will involve going to the network menu of your desktop, turning Wi-Fi "
                          "off, waiting a few seconds and then switching it back on. If you are connected to a cabled "
                          "network, it will require unplugging the cable, waiting a few seconds and plugging it back in.");
}

QString customPort()
{
    return QStringLiteral("6. If you are on a corporate network, you may have a hardware firewall. In this case, open "
                          "the Mendwick Network Client control pane, specify a custom port and make sure this port is "
                          "open on your firewall. Also try opening %1, which is the fallback port if something goes "
                          "wrong.")
        .arg(ConnectionTroubleshooter::kFallbackPort);
}

// Takes its number because its place differs: 8 when no client is known, 7 in the list that
// follows a connected client's diagnosis.
QString reinstall(int number)
{
    return QStringLiteral("%1. Download and reinstall Mendwick Network Client on the affected systems.").arg(number);
}

// The plural wording is for the lists that speak of all clients, where it is step 7 or 8;
// heftyProcessingOfOne serves the texts about a single client.
QString heftyProcessingOfMany(int number)
{
    return QStringLiteral("%1. If the remote machines are doing some hefty processing (for instance multi-core "
                          "rendering) right now, there may not be enough system resources left to connect to Network "
                          "Admin. Consider canceling the hefty task they are performing or trying again when the "
                          "machines are idle.")
        .arg(number);
}

QString heftyProcessingOfOne(int number)
{
    return QStringLiteral("%1. If the remote machine is doing some hefty processing (for instance multi-core rendering) "
                          "right now, there may not be enough system resources left to connect to Network Admin. "
                          "Consider canceling the hefty task it is performing or trying again when the machine is idle.")
        .arg(number);
}

// Step 8 for a client that is not connected, and step 3 in the diagnosis of a timeout.
QString refreshInfo(int number)
{
    return QStringLiteral("%1. Try right-clicking on the service and selecting Refresh Info.").arg(number);
}

// Fixed as step 9: a list needs eight items before it. The three general lists keep to this by
// filling places 7 and 8 with numbered steps of their own.
QString reopen()
{
    return QStringLiteral("9. You may also experience success by closing Mendwick Network Admin and reopening it.");
}

QString manualConnection()
{
    return QStringLiteral("10. Try disabling Bonjour broadcasts and manually specify an interface and port on the "
                          "client, then click the + button in the bottom left corner of Network Admin to add the "
                          "affected machines manually by their IP address and port.");
}

// Closes each general list, so its number is the list's length: 11 where manualConnection is
// included, 10 where it is not.
QString reportIssue(int number)
{
    return QStringLiteral("%1. Report the issue to Vellastone Support by going to Help > Report a Bug. Please include "
                          "as much detail as possible. We recommend including your email address so that a support "
                          "representative can contact you and resolve your issue quickly.")
        .arg(number);
}

QString installer()
{
    return QStringLiteral("1. Make sure you have run the Mendwick Network Client installer on every client computer.");
}

// Each item after two line feeds.
QString items(const QStringList &list)
{
    // The separator goes before the first item too, so the caller's introduction must not end in
    // line feeds of its own. An empty list adds nothing.
    QString text;
    for (const QString &item : list)
        text += QStringLiteral("\n\n") + item;
    return text;
}

// Reached from adviceFor only for a connected client. The codes told apart here are the same as in
// statusFor; a code added to one needs a case in the other, or the status and the advice disagree.
QString diagnosis(int errorCode)
{
    switch (errorCode) {
    case 0:
        return QStringLiteral("Service is connected. No connection issues were found.");
    case 2006:
        return QStringLiteral("The service is connected but Mendwick Network Client is outdated.\n\nSuggested Actions:\n"
                              "1. Click the Software Updates button to update the client version.");
    case 2007:
        return QStringLiteral("The service is connected but Mendwick is outdated.\n\nSuggested Actions:\n"
                              "1. Click the Software Updates button to update Mendwick.");
    case 2008:
        // These steps are parted by single line feeds, not by the blank lines of items(). Steps 1
        // and 2 bring their own line feed at the end; one is added between 3 and 4, and none after
        // 4, since adviceFor appends its own gap.
        return QStringLiteral("The connection to the service timed out.\n\nSuggested Actions:\n"
                              "1. Make sure that you have the latest version of the client software installed on the "
                              "remote machine.\n"
                              "2. Make sure you have the latest version of Mendwick installed on the client machine.\n")
               + refreshInfo(3) + QLatin1Char('\n') + heftyProcessingOfOne(4);
    default:
        return QStringLiteral("Unknown error code %1. Please report this error to Vellastone by going to Help > Report "
                              "a Bug.")
            .arg(errorCode);
    }
}

} // namespace

TroubleshooterRow TroubleshooterRow::of(const ClientRow &client)
{
    // The values are matched to the fields by position, so this order must follow the declaration
    // of TroubleshooterRow. The result is a copy: later changes of the client do not reach it.
    return TroubleshooterRow{client.name, client.hostName, client.icon, client.isConnected, client.errorCode, client.trust};
}

// The first match wins. A client that is not connected with code 2007 and no refused key reads
// "Not connected"; the same code on a connected client reads "Incompatible Mendwick version".
ConnectionTroubleshooter::Status ConnectionTroubleshooter::statusFor(bool connected, int errorCode, TrustRefusal trust)
{
    // A refusal counts only while the client is not connected, so a value left in a connected row
    // does not hide its real status.
    if (!connected && trust == TrustRefusal::ConsoleNotAuthorized)
        return {QStringLiteral("Console not authorised"), kError};
    if (!connected && trust == TrustRefusal::KeyChanged)
        return {QStringLiteral("Workstation key changed"), kError};
    if (!connected)
        return {QStringLiteral("Not connected"), kError};
    switch (errorCode) {
    case 0:
        return {QStringLiteral("Connected"), kTick};
    case 2006:
        return {QStringLiteral("Incompatible client version"), kError};
    case 2007:
        return {QStringLiteral("Incompatible Mendwick version"), kError};
    case 2008:
        return {QStringLiteral("Connection timed out"), kError};
    default:
        return {QStringLiteral("Unknown error"), kError};
    }
}

QString ConnectionTroubleshooter::adviceWithoutClients()
{
    // The items give the numbers 1 to 11 in order; adding, dropping or moving one means
    // renumbering those after it, including the numbers written into the texts.
    return QStringLiteral("Services could not be found. Please try the following:")
           + items({installer(), firewallOff(), firewallList(), toggleSwitch(), reconnectNetwork(), customPort(),
                    heftyProcessingOfMany(7), reinstall(8), reopen(), manualConnection(), reportIssue(11)});
}

QString ConnectionTroubleshooter::adviceFor(const TroubleshooterRow &row)
{
    // The network works: the workstation answered and refused a key. Network advice would mislead.
    if (!row.connected && row.trust == TrustRefusal::ConsoleNotAuthorized) {
        return QStringLiteral("The workstation answered but does not authorise this console: its key is not among the "
                              "consoles the workstation serves. Please do the following:")
               + items({QStringLiteral("1. In Mendwick Network Admin, choose About Mendwick Network Admin and click Copy "
                                       "Key (or run \"Mendwick Network Admin\" --print-public-key)."),
                        QStringLiteral("2. On the workstation, as root, add that line to the array \"AuthorizedConsoles\" "
                                       "of /etc/mendwick/settings.plist (the file stays owned by root and writable by "
                                       "root only)."),
                        QStringLiteral("3. Choose Reconnect on the workstation here, or wait for the next attempt: the "
                                       "setting is read at every connection, no restart is needed.")});
    }
    if (!row.connected && row.trust == TrustRefusal::KeyChanged) {
        // The order of these steps matters: the keys are compared before the workstation is
        // removed, because adding it again pins whatever key it then presents.
        return QStringLiteral("The workstation answered with another key than the one pinned at its first connection, so "
                              "this console refuses it: another machine may answer at its name or address, or the "
                              "workstation's key was made anew. Please do the following:")
               + items({QStringLiteral("1. Open the Error Log: its entry names the pinned and the presented key."),
                        QStringLiteral("2. On the workstation, read the key its agent logs at start (\"Workstation key "
                                       "SHA256:...\") and compare it with the presented one."),
                        QStringLiteral("3. Only if they match, remove the workstation from the list and add it again (or "
                                       "let it be found again): its new key is then pinned.")});
    }
    // Comes after both refusals, which are also cases of not being connected and would otherwise
    // get this network advice.
    if (!row.connected) {
        return QStringLiteral("The service was discovered but Network Admin was unable to connect. Please try the "
                              "following:")
               + items({QStringLiteral("1. If you have set the client to listen on a specific network interface (by "
                                       "default it is set to Any), make sure that the interface is connected to a "
                                       "network that this computer is capable of accessing."),
                        firewallOff(), firewallList(), toggleSwitch(), reconnectNetwork(), customPort(),
                        heftyProcessingOfOne(7), refreshInfo(8), reopen(), reportIssue(10)});
    }
    // A connected client gets two parts: its own diagnosis, then general advice about clients
    // absent from the list. The second part follows even when the code is 0.
    return diagnosis(row.errorCode) + QStringLiteral("\n\n\nIf any clients are missing from the list, please try the following:")
           + items({installer(), firewallOff(), firewallList(), toggleSwitch(), reconnectNetwork(), customPort(),
                    reinstall(7), heftyProcessingOfMany(8), reopen(), manualConnection(), reportIssue(11)});
}

// With rows that are connected with code 0, connected with code 2006, and not connected, the
// result is 1: the order of the list decides, not how grave the trouble is.
int ConnectionTroubleshooter::troubledRow(const QList<TroubleshooterRow> &rows)
{
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows.at(i).connected || rows.at(i).errorCode != 0)
            return int(i);
    }
    // Nothing is troubled here, so the first row is taken, unless there is none to select.
    return rows.isEmpty() ? -1 : 0;
}

int ConnectionTroubleshooter::rowForHostName(const QList<TroubleshooterRow> &rows, const QString &hostName)
{
    // A null name means that no host was asked for. It has to be caught before the loop, since Qt
    // compares a null string equal to an empty one and would match a client whose host name is not
    // known yet.
    if (hostName.isNull())
        return -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The comparison is exact, including case. If two rows share a host name, the first is
        // taken.
        if (rows.at(i).hostName == hostName)
            return int(i);
    }
    return -1;
}

// ---- the client table --------------------------------------------------------------------------

QStringList TroubleshooterModel::columnIdentifiers()
{
    // The order must match the Column enum, as the position in this list is the column number.
    return {QStringLiteral("hostname"), QStringLiteral("status")};
}

void TroubleshooterModel::setRows(QList<TroubleshooterRow> rows)
{
    // The rows are replaced between the two reset calls, so views drop their indexes and selection
    // and read everything anew. A selection has to be made after this call, not before.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TroubleshooterModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TroubleshooterModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TroubleshooterModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, those of another model and those outside the present rows, so
    // that the access by row below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TroubleshooterRow &row = m_rows.at(index.row());
    if (index.column() == HostnameColumn) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return row.name;
        // An empty icon is given as an invalid QVariant, so a view can tell "no icon" from image
        // data.
        if (role == IconDataRole)
            return row.icon.isEmpty() ? QVariant() : QVariant(row.icon);
        return {};
    }
    // The status is worked out at each request and not stored, so it cannot drift from the row.
    // Any column other than the host name ends up here.
    const ConnectionTroubleshooter::Status status = ConnectionTroubleshooter::statusFor(row.connected, row.errorCode, row.trust);
    if (role == Qt::DisplayRole)
        return status.text;
    if (role == IconNameRole)
        return status.iconName;
    return {};
}

QVariant TroubleshooterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the horizontal header has texts; rows get no numbers. The titles are for display and
    // differ from the identifiers of columnIdentifiers().
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case HostnameColumn:
        return QStringLiteral("Computer");
    case StatusColumn:
        return QStringLiteral("Status");
    default:
        return {};
    }
}
