// The connection troubleshooter: its three text shapes as golden strings, the status of a client,
// which row the window selects, and its client table.
#include "connectiontroubleshooter.h"
#include "temproot.h"
#include "vslocalpaths.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

// The items every list shares; <AGENT> stands for where the agent lives.
const QString kFirewall = QStringLiteral(
    "2. In the firewall settings of the client computers (such as ufw or firewalld), make sure incoming connections "
    "are not blocked altogether.\n\n"
    "3. If the firewall lets through only the services and ports it lists, make sure the client computers allow the "
    "port MDWKNetClient listens on, and that every computer allows DNS-SD (UDP port 5353) (MDWKNetClient is located "
    "at <AGENT>).\n\n"
    "4. In the Mendwick Network Client control pane, toggle the switch to the Off position, wait a few seconds and "
    "then toggle it back to On.\n\n"
    "5. Try disabling your network connection and then re-enabling it. If you are connected to a wireless network, "
    "this will involve going to the network menu of your desktop, turning Wi-Fi off, waiting a few seconds and then "
    "switching it back on. If you are connected to a cabled network, it will require unplugging the cable, waiting a "
    "few seconds and plugging it back in.\n\n"
    "6. If you are on a corporate network, you may have a hardware firewall. In this case, open the Mendwick Network "
    "Client control pane, specify a custom port and make sure this port is open on your firewall. Also try opening "
    "35011, which is the fallback port if something goes wrong.");

// Plural wording, for advice that is not about one client. It carries no number because its place
// varies: item 7 when there are no clients, item 8 in the list that follows the diagnosis of a
// connected client.
const QString kHeftyMany = QStringLiteral(
    "If the remote machines are doing some hefty processing (for instance multi-core rendering) right now, there may "
    "not be enough system resources left to connect to Network Admin. Consider canceling the hefty task they are "
    "performing or trying again when the machines are idle.");
// Singular wording, for advice about one selected client: item 7 when that client is not
// connected, item 4 of the suggested actions when it timed out.
const QString kHeftyOne = QStringLiteral(
    "If the remote machine is doing some hefty processing (for instance multi-core rendering) right now, there may not "
    "be enough system resources left to connect to Network Admin. Consider canceling the hefty task it is performing "
    "or trying again when the machine is idle.");
// Unnumbered because it trades places with kHeftyMany: item 8 without clients, item 7 after a
// connected client's diagnosis.
const QString kReinstall = QStringLiteral("Download and reinstall Mendwick Network Client on the affected systems.");
// The number can be part of the text here, since the item is ninth in all three lists.
const QString kReopen = QStringLiteral("9. You may also experience success by closing Mendwick Network Admin and reopening it.");
// The list for an unconnected client leaves this item out, so kReport is number 10 there and 11 in
// the other two lists.
const QString kManual = QStringLiteral(
    "10. Try disabling Bonjour broadcasts and manually specify an interface and port on the client, then click the + "
    "button in the bottom left corner of Network Admin to add the affected machines manually by their IP address and "
    "port.");
const QString kReport = QStringLiteral(
    "Report the issue to Vellastone Support by going to Help > Report a Bug. Please include as much detail as possible. "
    "We recommend including your email address so that a support representative can contact you and resolve your issue "
    "quickly.");
// Opens the two lists that deal with missing clients. A client that was discovered but not
// connected gets an item about its network interface as number 1 instead.
const QString kInstaller =
    QStringLiteral("1. Make sure you have run the Mendwick Network Client installer on every client computer.");

// Takes the text by value, so the replacement works on a copy and the shared constants keep their
// placeholder. The directory is looked up at the time of the call, when the calling test has
// already built its TempRoot, and not when the constants are initialised.
QString withAgent(QString text)
{
    return text.replace(QStringLiteral("<AGENT>"),
                        VSLocalPaths::libraryDirectory(false)
                            + QStringLiteral("/PreferencePanes/Mendwick Network Client.prefPane/Contents/MacOS/MDWKNetClient"));
}

// Builds a client from its host name, connection state and error code. The refusal test sets the
// trust member itself on the row it gets back.
TroubleshooterRow row(const char *host, bool connected, int code)
{
    // The display name is the part before the first dot: "a.local." gives "a", which the table
    // test expects in column 0. The full host name keeps its trailing dot, and the lookup by host
    // name depends on that.
    return TroubleshooterRow{QString::fromLatin1(host).section(QLatin1Char('.'), 0, 0), QString::fromLatin1(host), {},
                             connected, code};
}

TEST(TroubleshooterText, NoClients)
{
    // Has to come before the comparison and outlive it, because both the advice and the expected
    // text are worked out inside that statement.
    TempRoot root;
    EXPECT_EQ(ConnectionTroubleshooter::adviceWithoutClients(),
              withAgent(QStringLiteral("Services could not be found. Please try the following:\n\n") + kInstaller
                        + QStringLiteral("\n\n") + kFirewall + QStringLiteral("\n\n7. ") + kHeftyMany
                        + QStringLiteral("\n\n8. ") + kReinstall + QStringLiteral("\n\n") + kReopen
                        + QStringLiteral("\n\n") + kManual + QStringLiteral("\n\n11. ") + kReport));
}

// The only one of the three lists with ten items. It uses the singular wording and ends after the
// report item, without the part about missing clients.
TEST(TroubleshooterText, ClientNotConnected)
{
    TempRoot root;
    EXPECT_EQ(ConnectionTroubleshooter::adviceFor(row("a.local.", false, 0)),
              withAgent(QStringLiteral(
                            "The service was discovered but Network Admin was unable to connect. Please try the "
                            "following:\n\n1. If you have set the client to listen on a specific network interface (by "
                            "default it is set to Any), make sure that the interface is connected to a network that "
                            "this computer is capable of accessing.\n\n")
                        + kFirewall + QStringLiteral("\n\n7. ") + kHeftyOne
                        + QStringLiteral("\n\n8. Try right-clicking on the service and selecting Refresh Info.\n\n")
                        + kReopen + QStringLiteral("\n\n10. ") + kReport));
}

// Advice for a connected client has two parts: the diagnosis with its own numbered actions, then
// three line breaks and the list for missing clients, whose numbering starts again at 1. This test
// compares the whole text, while the Diagnosis cases check the first part and the last item.
TEST(TroubleshooterText, ConnectedClientTimedOut)
{
    TempRoot root;
    EXPECT_EQ(ConnectionTroubleshooter::adviceFor(row("a.local.", true, 2008)),
              withAgent(QStringLiteral(
                            "The connection to the service timed out.\n\nSuggested Actions:\n"
                            "1. Make sure that you have the latest version of the client software installed on the "
                            "remote machine.\n"
                            "2. Make sure you have the latest version of Mendwick installed on the client machine.\n"
                            "3. Try right-clicking on the service and selecting Refresh Info.\n4. ")
                        + kHeftyOne
                        + QStringLiteral("\n\n\nIf any clients are missing from the list, please try the following:\n\n")
                        + kInstaller + QStringLiteral("\n\n") + kFirewall + QStringLiteral("\n\n7. ") + kReinstall
                        + QStringLiteral("\n\n8. ") + kHeftyMany + QStringLiteral("\n\n") + kReopen
                        + QStringLiteral("\n\n") + kManual + QStringLiteral("\n\n11. ") + kReport));
}

struct DiagnosisCase
{
    // Used together with connected = true. 0 means no problem; a code without a text of its own,
    // such as 1006 or -1, gives "Unknown error" and is quoted in the diagnosis.
    int code;
    const char *status;
    const char *icon;
    const char *diagnosis;   // the text before list A
};

// Adds nothing to its base but the parameter type. The instantiation below refers to the suite by
// this name, so the two must change together.
class Diagnosis : public ::testing::TestWithParam<DiagnosisCase> {};

TEST_P(Diagnosis, OfAConnectedClientComesBeforeListA)
{
    TempRoot root;
    const ConnectionTroubleshooter::Status status = ConnectionTroubleshooter::statusFor(true, GetParam().code);
    EXPECT_EQ(status.text, QString::fromLatin1(GetParam().status));
    EXPECT_EQ(status.iconName, QString::fromLatin1(GetParam().icon));
    const QString advice = ConnectionTroubleshooter::adviceFor(row("a.local.", true, GetParam().code));
    // Cuts the advice just before the three line breaks that start the second part. If that
    // heading were missing, indexOf would return -1 and left(-1) the whole string, so the
    // comparison would fail and print the full advice.
    EXPECT_EQ(advice.left(advice.indexOf(QStringLiteral("\n\n\nIf any clients are missing"))),
              QString::fromLatin1(GetParam().diagnosis));
    EXPECT_TRUE(advice.endsWith(QStringLiteral("\n\n11. ") + kReport));
}

// 2008 is left to ConnectedClientTimedOut, which compares its full text. No name generator is
// given, so the cases are numbered in this order.
INSTANTIATE_TEST_SUITE_P(
    Codes, Diagnosis,
    ::testing::Values(
        DiagnosisCase{0, "Connected", "TickIcon", "Service is connected. No connection issues were found."},
        DiagnosisCase{2006, "Incompatible client version", "ErrorIcon",
                      "The service is connected but Mendwick Network Client is outdated.\n\nSuggested Actions:\n"
                      "1. Click the Software Updates button to update the client version."},
        DiagnosisCase{2007, "Incompatible Mendwick version", "ErrorIcon",
                      "The service is connected but Mendwick is outdated.\n\nSuggested Actions:\n"
                      "1. Click the Software Updates button to update Mendwick."},
        DiagnosisCase{1006, "Unknown error", "ErrorIcon",
                      "Unknown error code 1006. Please report this error to Vellastone by going to Help > Report a Bug."},
        DiagnosisCase{-1, "Unknown error", "ErrorIcon",
                      "Unknown error code -1. Please report this error to Vellastone by going to Help > Report a Bug."}));

TEST(TroubleshooterStatus, NotConnectedWinsOverTheCode)
{
    // With a connection, 0 would give "Connected" with the tick and 2006 "Incompatible client
    // version". Without one, the code makes no difference.
    for (int code : {0, 2006, 2008}) {
        const ConnectionTroubleshooter::Status status = ConnectionTroubleshooter::statusFor(false, code);
        EXPECT_EQ(status.text, QStringLiteral("Not connected"));
        EXPECT_EQ(status.iconName, QStringLiteral("ErrorIcon"));
    }
}

// A workstation that refused a key answered: its status names the refusal and the advice is what
// to do about the key, with no firewall or network steps.
TEST(TroubleshooterText, ARefusalOfKeysIsNoNetworkFault)
{
    TempRoot root;
    struct Case
    {
        TrustRefusal trust;
        // opening is matched at the start of the advice and remedy anywhere in it, so the wording
        // between them can change without breaking the test.
        const char *status, *opening, *remedy;
    };
    for (const Case &c : {Case{TrustRefusal::ConsoleNotAuthorized, "Console not authorised",
                               "The workstation answered but does not authorise this console", "AuthorizedConsoles"},
                          Case{TrustRefusal::KeyChanged, "Workstation key changed",
                               "The workstation answered with another key than the one pinned",
                               "remove the workstation from the list and add it again"}}) {
        // Without a refusal, this state (unconnected, code 0) reads "Not connected". The different
        // status and advice below therefore come from trust alone.
        TroubleshooterRow refused = row("a.local.", false, 0);
        refused.trust = c.trust;
        EXPECT_EQ(ConnectionTroubleshooter::statusFor(false, 0, c.trust).text, QString::fromLatin1(c.status));
        EXPECT_EQ(ConnectionTroubleshooter::statusFor(false, 0, c.trust).iconName, QStringLiteral("ErrorIcon"));
        // The table has to pass the row's trust on to the status as well; otherwise column 1 would
        // show "Not connected" while the advice spoke of a key.
        TroubleshooterModel model;
        model.setRows({refused});
        EXPECT_EQ(model.index(0, 1).data().toString(), QString::fromLatin1(c.status));
        const QString advice = ConnectionTroubleshooter::adviceFor(refused);
        EXPECT_TRUE(advice.startsWith(QString::fromLatin1(c.opening))) << advice.toStdString();
        EXPECT_TRUE(advice.contains(QString::fromLatin1(c.remedy))) << advice.toStdString();
        // The search ignores case because the network steps write "firewall" in lower case; an
        // exact search for "Firewall" would pass even with those steps present.
        EXPECT_FALSE(advice.contains(QStringLiteral("Firewall"), Qt::CaseInsensitive)) << advice.toStdString();
        // Connected again, the refusal no longer counts.
        refused.connected = true;
        // The refusal is still passed in here, so this shows that connected outranks trust, and
        // trust in turn outranks the plain "Not connected".
        EXPECT_EQ(ConnectionTroubleshooter::statusFor(true, 0, c.trust).text, QStringLiteral("Connected"));
        EXPECT_TRUE(ConnectionTroubleshooter::adviceFor(refused).startsWith(QStringLiteral("Service is connected.")));
    }
}

// ---- selection -----------------------------------------------------------------------------------

struct SelectionCase
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char *name;
    QList<TroubleshooterRow> rows;
    // The first row that is unconnected or has a non-zero code; 0 if all rows are well, -1 if
    // there are none.
    int troubled;            // showConnectionTroubleshooter's row
    const char *host;        // troubleshootConnection's host name
    // -1 if no row matches. The match is on the full host name: "b.local" without its final dot
    // does not find "b.local.".
    int hostRow;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, PicksTheRowToShow)
{
    EXPECT_EQ(ConnectionTroubleshooter::troubledRow(GetParam().rows), GetParam().troubled);
    // A null pointer stands for a missing host name and becomes a null QString, which must match
    // no row.
    const QString host = GetParam().host ? QString::fromLatin1(GetParam().host) : QString();
    EXPECT_EQ(ConnectionTroubleshooter::rowForHostName(GetParam().rows, host), GetParam().hostRow);
}

// In firstOfTwoTroubled, row 0 is connected with code 0 and passed over, row 1 is unconnected and
// chosen, and row 2 with code 2006 is not reached, so the result is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(
        SelectionCase{"noClients", {}, -1, "a.local.", -1},
        SelectionCase{"secondTimedOut", {row("a.local.", true, 0), row("b.local.", true, 2008), row("c.local.", true, 0)}, 1,
                      "c.local.", 2},
        SelectionCase{"firstOfTwoTroubled", {row("a.local.", true, 0), row("b.local.", false, 0), row("c.local.", true, 2006)},
                      1, "b.local.", 1},
        SelectionCase{"allWellStaysOnRowZero", {row("a.local.", true, 0), row("b.local.", true, 0)}, 0, "b.local", -1},
        // A group row has no host name: the selection stays.
        SelectionCase{"noHostName", {row("a.local.", false, 0)}, 0, nullptr, -1}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the client table ----------------------------------------------------------------------------

TEST(TroubleshooterTable, ShowsNameAndStatusOfTheSnapshot)
{
    TroubleshooterModel model;
    // Attached while the model is still empty, so it also watches both setRows calls. In Fatal
    // mode a broken model rule ends the test program instead of only being logged. Declared after
    // the model, it is destroyed before it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({row("a.local.", true, 0), row("b.local.", false, 0)});
    ASSERT_EQ(model.rowCount(), 2);
    // The identifiers stand in column order: index 0 is the host name and index 1 the status, as
    // the cells read below confirm.
    EXPECT_EQ(TroubleshooterModel::columnIdentifiers(), (QStringList{QStringLiteral("hostname"), QStringLiteral("status")}));
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("a"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("Connected"));
    // The icon name comes from the same cell as the status text, under a role of its own.
    EXPECT_EQ(model.index(0, 1).data(TroubleshooterModel::IconNameRole).toString(), QStringLiteral("TickIcon"));
    EXPECT_EQ(model.index(1, 1).data().toString(), QStringLiteral("Not connected"));
    EXPECT_EQ(model.index(1, 1).data(TroubleshooterModel::IconNameRole).toString(), QStringLiteral("ErrorIcon"));
    // setRows replaces the snapshot and does not append to it, so an empty list clears the table.
    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
