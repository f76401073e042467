#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// One row of the plug-in outline: one plug-in name over every selected workstation, with one
/// child per copy (a workstation may hold two copies, one for all users and one for its user).
/// The row is marked when the copies differ in version, enabled state or access type, and when
/// some selected workstations hold no copy.
///
/// A plug-in record is the dictionary an agent lists for one copy ("fullPath", "name",
/// "version", "moddate", "type", "disabled", "accessType", "package"); the console knows its
/// workstation beside it. The row keeps the records as the answers hold them (a fold over a
/// thousand workstations copies none of them) and gives a copy as a record of its own, with
/// "hostname", where a change or a plan needs one (copyAt(), copies()).
///
/// A plain value: the outline keeps its rows, workers get copies. Not thread-safe by itself.
struct VSPluginItem
{
    enum State {
        Agreeing = 0,          // the copies agree and every selected workstation has one
        VersionsDiffer = 1,
        EnabledDiffers = 2,    // disabled on some copies only
        AccessDiffers = 3,
        MissingOnSome = 4,     // some selected workstations hold no copy
    };

    /// From the first child.
    QVariant name;
    /// The first child's "fullPath".
    QVariant fileName;
    /// The first child's version; "(various)" once a copy with another version was added.
    QVariant version;
    /// One per copy, in the order added: the agent's record as it came (without "hostname").
    QList<QVariantMap> children;
    /// The workstation of each copy, in the order of `children`.
    QStringList hosts;
    int state = Agreeing;
    int disabledCount = 0;
    /// 1 every copy disabled, 0 every copy enabled, the mixed marker (-1) some of each.
    int disabled = 0;
    /// The first child's access type (0 All Users, 1 Current User); -1 once a copy differs.
    QVariant accessType;
    QVariant type;
    /// One entry per selected workstation without a copy, or nothing.
    std::optional<QList<QVariantMap>> missingHosts;

    /// A new row (state 0) with the record as its first child.
    static VSPluginItem pluginItemWithDictionary(const QVariantMap &record, const QString &hostName);
    /// Merges a copy on the workstation `hostName` into the row (the record is kept as it is,
    /// a "hostname" in it is not read). The first difference found fixes the state; a later
    /// one never overwrites it.
    void addChild(const QVariantMap &record, const QString &hostName);

    /// The copy at `index` as a record of its own, its "hostname" the copy's workstation.
    QVariantMap copyAt(qsizetype index) const;
    /// Every copy so, in order.
    QList<QVariantMap> copies() const;

    /// The rows the outline shows under this one: the missing entries when there are any,
    /// else the copies (as children holds them).
    const QList<QVariantMap> &shownChildren() const { return missingHosts ? *missingHosts : children; }
    /// The workstation of the shown row at `index`.
    QString shownHost(qsizetype index) const;

    /// The row's value under a column's key ("name", "version", "type", "disabled",
    /// "accessType", "state").
    QVariant valueForKey(const QString &key) const;
};
