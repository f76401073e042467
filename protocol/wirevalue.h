#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

// Readers of values that arrive from outside: remote-call arguments and answers, property-list
// files, tool output turned into property lists. Each gives one meaning to each kind of value
// and never fails hard: a value of another kind reads as absent (null text, 0, false, empty).

/// A text as it is; null for anything that is not a text.
QString textOf(const QVariant &value);

/// The integer value as the system reads numbers in configurations and information files:
/// numbers as they are (reals truncated toward zero), flags as 0 and 1, texts by their leading
/// decimal integer after white space ("1030", " 12abc" = 12, "Unknown" = 0), anything else 0.
/// Values past the 32-bit range are clamped to it.
qint64 integerOf(const QVariant &value);

/// A whole number, strictly: integers as they are, reals only when whole, flags as 0 and 1,
/// texts that are one whole decimal number with white space around at most ("12", " -3 ");
/// nothing for anything else ("12abc", "1.5", a list).
std::optional<qint64> wholeNumberOf(const QVariant &value);

/// The flag value in the same sense as integerOf(): numbers and texts by their integer value, texts also
/// starting with "Y" or "T" in any case ("YES", "true"); anything else false.
bool boolOf(const QVariant &value);

/// A path: a text that is not empty, starts with "/" and holds no NUL character; null for
/// anything else. Nothing is resolved: callers that confine paths check the result themselves.
QString pathOf(const QVariant &value);

/// A list as it is (a list of texts too); empty for anything that is not a list.
QVariantList listOf(const QVariant &value);

/// A dictionary as it is; empty for anything that is not a dictionary.
QVariantMap dictionaryOf(const QVariant &value);

/// A plain value as one command-line argument: texts as they are, numbers in decimal, flags as
/// "1" or "0"; nothing for a missing value, a list, a dictionary or data.
std::optional<QString> argumentOf(const QVariant &value);

/// The arguments of a list (argumentOf() of each item; items that are no plain value are
/// skipped); empty for anything that is not a list.
QStringList argumentsOf(const QVariant &value);
