#pragma once

#include "result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

/// Values that arrive from a console and become arguments of one of the maker's tools, checked
/// alike by the console (before it sends) and by the agent (before it runs the tool). Every value
/// that reaches a tool's command line is checked here first, so that none can be taken by the
/// tool as one of its options, name a file outside the place it belongs, or break the tool's
/// input into lines. Plain functions; thread-safe.
///
/// The check succeeds when a value may be passed, and otherwise fails saying why (for the log).
namespace ToolArguments {

enum class Kind {
    /// An identifier: a task id, a bundle id, a tool's task name, a preference key. Letters,
    /// digits, ".", "_", "-", "+" and ":"; begins with a letter, a digit or "_"; no "..".
    Identifier,
    /// One file name inside a folder the agent chooses: no "/", not "." or "..", does not begin
    /// with "-"; anything else printable, spaces included.
    FileName,
    /// A free value (a number, a folder typed by the user, a text the tool reads): does not begin
    /// with "-" and holds no line break or NUL.
    Value,
};

/// Whether `value` may be passed as an argument of `kind`; the failure says why not.
Result<void> check(const QString &value, Kind kind);
/// Whether every one of `values` may go; the failure is the first refused one's (the value named).
Result<void> check(const QStringList &values, Kind kind);
/// Whether `value` is one of `allowed` (a fixed table: compared exactly); the failure says why not.
Result<void> checkOneOf(const QString &value, const QStringList &allowed);

/// Whether `name` may name a Settlewise backup: not empty, not "." or "..", not starting with "."
/// (hidden, or climbing out) or "-" (read as an option), and without "/", NUL or any other
/// control character. The tool makes the backup under this name inside its backup folder.
bool isPlainBackupName(const QString &name);

/// Whether `keys` is a Settlewise key list as the console's preference table makes it: empty, or
/// keys of ASCII letters joined with "," (no empty key, so nothing that starts with "-").
bool isPreferenceKeyList(const QString &keys);

/// Shorthands.
inline bool isAllowed(const QString &value, Kind kind) { return check(value, kind).ok(); }
inline bool isAllowed(const QStringList &values, Kind kind) { return check(values, kind).ok(); }

} // namespace ToolArguments

/// One argument of a tool's command line, and the only way a value becomes one: a fixed text of
/// the program (a string literal), or a value that passed one of the checks below. The agent's
/// tool runners (ToolRun, AdministratorRights::launchAuthTask) take nothing else, so that no
/// operation can hand a tool a console's text unchecked. Copyable value.
class ToolArgument
{
public:
    /// A fixed text of the program: an option, a keyword. A character array only (a literal):
    /// what arrives from outside is a QString and must pass a check.
    template <qsizetype N>
    ToolArgument(const char (&fixed)[N]) : m_text(QString::fromLatin1(fixed, N - 1))   // NOLINT: implicit on purpose
    {
    }

    /// A value from outside, checked as `kind` (ToolArguments::check).
    static Result<ToolArgument> checked(const QString &value, ToolArguments::Kind kind);
    /// The same, where an empty value stands for "none" (an empty argument is no option and no
    /// line of its own).
    static Result<ToolArgument> checkedOrEmpty(const QString &value, ToolArguments::Kind kind);
    /// One of a fixed table (ToolArguments::checkOneOf).
    static Result<ToolArgument> oneOf(const QString &value, const QStringList &allowed);
    /// A number as decimal text; not negative ("-1" would read as an option).
    static Result<ToolArgument> number(qint64 value);
    /// A path the program chose or found: absolute (so never an option), without control
    /// characters.
    static Result<ToolArgument> path(const QString &path);
    /// A path from outside that must lie inside one of `folders` (FolderConfinement), checked
    /// now; the runner that starts the tool checks it again immediately before the start (with
    /// administrator rights: as root), so that a folder swapped for a link after this check
    /// cannot lead the tool elsewhere.
    static Result<ToolArgument> inside(const QString &path, const QStringList &folders);
    /// A dictionary or a list as old-style property-list text (`description`): the program's own
    /// form of a value, whose texts have their control characters escaped; it begins with "{" or
    /// "(". Anything else is refused.
    static Result<ToolArgument> propertyListText(const QVariant &value);

    /// A part of the command line that a tool's own bundle declares for one of its tasks (its
    /// task list), as the tool's maker wrote it: it may well be one of the tool's options. Never
    /// a console's text.
    static ToolArgument declaredByTool(const QString &text) { return ToolArgument(text); }

    const QString &text() const { return m_text; }
    /// The folders an inside() path must still lie in when the tool starts; empty otherwise.
    const QStringList &confinedTo() const { return m_confinedTo; }

private:
    explicit ToolArgument(QString text, QStringList confinedTo = {})
        : m_text(std::move(text)), m_confinedTo(std::move(confinedTo))
    {
    }

    QString m_text;
    QStringList m_confinedTo;
};

/// A tool's command line after its executable.
using ToolArgumentList = QList<ToolArgument>;

namespace ToolArguments {

/// The texts of `arguments`, as the system passes them.
QStringList texts(const ToolArgumentList &arguments);
/// The runners' check immediately before a tool starts: every inside() path still lies in its
/// folders. The failure names the first that does not.
Result<void> recheck(const ToolArgumentList &arguments);

} // namespace ToolArguments
