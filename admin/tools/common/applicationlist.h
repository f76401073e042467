#pragma once

#include "agentselector.h"
#include "applications.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

/// The application lists of the console (the maker's tools, the studio applications): which of a
/// fixed list of applications each selected workstation has installed and running, in which
/// version, folded into one row per application, and the launch and quit actions on the rows.
/// Plain functions of their arguments: any thread.
namespace ApplicationList {

/// One application of a list: the name the agents report it under, its bundle identifier (what
/// launch and quit name it by) and the name of its small icon among the console's images.
struct Entry
{
    QString name;
    QString bundleID;
    QString iconName;
};

/// One application with the answer of every workstation that reported it (each answer with the
/// console's "hostname" added), in host name order.
struct Row
{
    Entry entry;
    QList<QVariantMap> hosts;
};

/// The entries of one of the protocol's application lists (Applications::makersTools(), ...).
QList<Entry> entriesOf(const QList<Applications::Application> &applications);

/// The rows of a list before any workstation has answered.
QList<Row> emptyRows(const QList<Entry> &entries);

/// The rows of a list from the answers of the workstations (host name -> dictionary application
/// name -> {"installed", "running", "version"}). An answer that is no dictionary, or whose entry
/// for an application is no dictionary, contributes nothing to that row.
QList<Row> rowsFromAnswers(const QList<Entry> &entries, const QVariantMap &answersByHost);

/// "Not installed", "Running" or "Not running" for one workstation's entry.
QString statusWord(const QVariantMap &host);
/// The version column of an application row: one workstation's own version, or the range over
/// all; empty without workstations.
QString versionText(const Row &row);
/// The status column of an application row: one workstation's own word, or the folded one
/// ("Some running", ...); empty without workstations.
QString statusText(const Row &row);

/// The three buttons of both application panels.
enum class Action { ForceQuit, Quit, Launch };
/// Which panel the action belongs to: the delays and log lines differ.
enum class Panel { MakersTools, Studio };

/// What one click of a button does.
struct ActionPlan
{
    AgentSelector::Values<1> selector;   // the agent operation, with the bundle identifier as its argument
    QString firstLogLine;         // logged once per click
    QString perApplicationLine;   // logged per application, "%@" the bundle identifier
    bool confirm = false;         // asks first (force quit)
    std::chrono::milliseconds refreshDelay{0};
};
ActionPlan planFor(Panel panel, Action action);

/// A selected line of the outline: an application row, or one workstation's line below it.
struct Selected
{
    int row = -1;
    std::optional<int> host;   // set for a workstation's line
};

/// The bundle identifiers of the selection, in the order of the rows selected, each once: a
/// workstation's line stands for its application. Lines outside the rows are passed over.
QStringList bundleIdsOfSelection(const QList<Row> &rows, const QList<Selected> &selection);

/// The force-quit question for `count` applications (singular or plural).
QString forceQuitQuestion(qsizetype count);

} // namespace ApplicationList
