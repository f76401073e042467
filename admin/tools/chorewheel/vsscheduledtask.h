#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// One row of the scheduled-task outline: one task (one declared task of one application) over
/// every selected workstation that has it, with one child entry per workstation. The row is
/// marked when the workstations disagree about the schedule or the enabled flag, and when some
/// selected workstations lack the task.
///
/// A task entry is the dictionary an agent lists for one task ("taskDescription",
/// "taskBundleID", "frequencyDescription", "enabled", "root", "taskID", "scheduleType",
/// "intervalSeconds", "interval", "intervalDirectory"), plus "filename" (the name the agent
/// listed it under) and "hostname" (its workstation) that the console adds.
///
/// A plain value: the outline keeps its rows, workers get copies. Not thread-safe by itself.
struct VSScheduledTask
{
    enum State {
        Agreeing = 0,          // every child agrees and every selected workstation has the task
        SchedulesDiffer = 1,   // the children's "frequencyDescription" differ
        EnabledDiffers = 2,    // the task is enabled on some workstations only
        MissingOnSome = 3,     // some selected workstations lack the task
    };

    /// From the first child; "(various)" once a later child's schedule differs.
    QVariant taskDescription;
    QVariant frequencyDescription;
    QVariant taskBundleID;
    /// One per workstation that has the task, in the order added; each with its "hostname".
    QList<QVariantMap> children;
    int state = Agreeing;
    /// Children whose "enabled" is on.
    int enabledCount = 0;
    /// 1 or 0 from the first child; the mixed marker (-1) when the children differ.
    int enabled = 0;
    /// "root" of the first child.
    QVariant root;
    /// One placeholder per selected workstation that lacks the task, or nothing.
    std::optional<QList<QVariantMap>> missingHosts;

    /// A new row (state 0) with the entry as its first child.
    static VSScheduledTask scheduledTaskWithDictionary(const QVariantMap &entry, const QString &hostName);
    /// Merges a workstation's entry into the row: the entry's "hostname" becomes `hostName`.
    void addChild(QVariantMap entry, const QString &hostName);

    /// The rows the outline shows under this one: the placeholders when there are any, else the
    /// children.
    const QList<QVariantMap> &shownChildren() const { return missingHosts ? *missingHosts : children; }
    /// The workstation of the shown row at `index`.
    QString shownHost(qsizetype index) const
    {
        return shownChildren().value(index).value(QStringLiteral("hostname")).toString();
    }

    /// The row's value under a column's key (the sort and the outline read rows by key).
    QVariant valueForKey(const QString &key) const;

    /// The English text of a calendar schedule from the New Task sheet's five fields (each
    /// absent when null or empty), such as "Every March on day 15 at 9:30".
    static QString friendlyIntervalDescription(const QString &minute, const QString &hour, const QString &day,
                                               const QString &weekday, const QString &month);
};
