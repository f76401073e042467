#pragma once

#include <QString>
#include <QVariant>

#include "wirevalue.h"

/// How the panels read and compare the property-list values that agents answer with. Plain
/// functions of their arguments: any thread.

/// Whether two property-list values are the same value: numbers by value (1 equals 1.0, a flag
/// counts as 0 or 1), texts by their characters, dates by their instant, data by its bytes,
/// lists element by element and dictionaries key by key, deeply. Values of different kinds
/// (the text "1" and the number 1) differ; two missing values are equal.
bool plistValuesEqual(const QVariant &a, const QVariant &b);

/// Whether the value is a number (a flag counts as one).
bool isPlistNumber(const QVariant &value);

/// The integer value of a text: leading blanks, an optional sign, then the leading digits;
/// 0 when there are none ("  12abc" is 12, "-5" is -5, "abc" is 0).
qint64 integerOfText(const QString &text);

/// The integer value of any value: numbers truncated, flags 0 or 1, texts as integerOfText,
/// anything else 0.
qint64 integerOf(const QVariant &value);

/// The text a value stands for in a field the panels send or show: texts as they are, numbers
/// in decimal, a missing value as the empty text (never a placeholder).
QString textOfValue(const QVariant &value);
