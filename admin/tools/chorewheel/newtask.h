#pragma once

#include "calendarfields.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>
#include <optional>
#include <variant>

/// The New Task sheet's logic without widgets: the schedule kinds, the declared tasks of the
/// chosen application, the calendar fields kept within their ranges, and the check of the input
/// that becomes the task settings sent to every selected workstation. Plain functions: any
/// thread.
namespace NewTask {

inline const QString kEverySeconds = QStringLiteral("Every x seconds");
inline const QString kAtInterval = QStringLiteral("At specific interval");
inline const QString kDirectoryChanges = QStringLiteral("Whenever a directory changes");

/// The schedule kinds of the Chorewheel tool; the position of a kind is its schedule type.
const QStringList &scheduleKinds();

/// One item of the task pop-up: a declared task of the chosen application.
struct DeclaredTask
{
    QString title;   // its "description"
    int tag = -1;    // the integer of its "id"; -1 when it has none
};
/// The declared tasks of an application record ("tasks"), in order; entries that are no
/// dictionaries are passed over.
QList<DeclaredTask> declaredTasks(const QVariantMap &application);

/// The calendar fields in the sheet's order: minute, hour, day, weekday, month.
using Calendar = CalendarFields::Texts;

/// The summary line under the calendar fields, for the fields as typed: the schedule they
/// stand for once each is kept within its range.
QString calendarSummary(const Calendar &fields);

/// What the administrator chose and typed on the sheet.
struct Input
{
    QVariantMap application;       // the chosen application record
    int taskTag = -1;              // the tag of the chosen task
    int scheduleType = 0;          // the position of the chosen schedule kind
    QString seconds;               // "Every x seconds"
    Calendar calendar;             // "At specific interval", as typed
    QString directory;             // "Whenever a directory changes"
};

/// Why the input cannot be sent: an alert's message and informative text. The sheet stays open.
struct Refusal
{
    QString message;
    QString informativeText;
};

/// The Chorewheel task settings of the input ({"bundleid", "taskid", "scheduletype", "root"}
/// plus "intervalval" for the kinds with a parameter), or the reason to refuse it.
std::variant<Refusal, QVariantMap> taskSettings(const Input &input);

} // namespace NewTask
