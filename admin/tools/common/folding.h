#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// How the panels fold the answers of several workstations into one row or one control. Each
/// workstation answers with a dictionary of property-list values; values are compared with
/// plistValuesEqual(). Plain functions of their arguments, without state: any thread.
namespace Folding {

/// The text of a text field whose values differ between the workstations.
inline const QString kVarious = QStringLiteral("(various)");
/// The number of a number or check-box field whose values differ; also a check box's mixed
/// state. A workstation that receives it as a setting leaves that setting unchanged.
constexpr int kMixed = -1;

/// Dotted versions by their first three components, each the integer of its leading digits
/// (0 when it has none or is missing): -1, 0 or 1. "1.2" equals "1.2.0"; "2.0b1" counts as 2.0.
int compareVersionString(const QString &a, const QString &b);

/// The range of the versions under `key`: the one version when all are the same text, else
/// "lowest - highest"; nothing when no row has the key. Rows without the key are skipped;
/// versions that compare equal but are written differently do not widen the range (the first
/// one met stays).
std::optional<QString> versionRangeInArray(const QList<QVariantMap> &rows, const QString &key);

/// The status word of an application over several workstations, from each one's "installed"
/// and "running" flags (a missing flag is off): "Not installed", "Running", "Some running" or
/// "Not running"; nothing for no rows.
std::optional<QString> aggregatedAppDictStatus(const QList<QVariantMap> &apps);

/// The majority vote: for each key of the first row, the value most rows hold (rows without the
/// key do not vote; keys only later rows have are left out). A tie goes to the value met first.
/// Nothing for no rows.
std::optional<QVariantMap> commonValuesForDictArray(const QList<QVariantMap> &rows);

/// The folded value of one setting: the value every row holds (rows before the first one that
/// has the key are skipped); once a row differs (or lacks the key), kVarious when that value is
/// a text, kMixed when it is a number, nothing (an invalid QVariant) otherwise. Nothing for no
/// rows or when no row has the key.
QVariant aggregatedValueForKey(const QString &key, const QList<QVariantMap> &rows);

/// The key of the highest number (values that are no numbers are ignored); a tie keeps the key
/// met first in key order. Nothing when no value is a number.
std::optional<QString> highestValueFromDict(const QVariantMap &counts);

/// Whether a flag of an answer is on: a number or flag other than 0, a text whose integer is
/// not 0, "YES" or "true" in any case. Missing or anything else: off.
bool flagOf(const QVariant &value);

/// Whether the number field of a folded row holds the mixed marker.
bool isMixed(const QVariant &value);

} // namespace Folding
