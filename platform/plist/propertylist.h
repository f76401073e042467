#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

/// Property lists as QVariant trees: dictionary <-> QVariantMap, array <-> QVariantList,
/// string <-> QString, integer <-> qint64, real <-> double, boolean <-> bool, date <-> QDateTime
/// (UTC), data <-> QByteArray. Reading accepts XML and binary; malformed, truncated, too deep or
/// too large input is a Failure, never a crash. Thread-safe: no shared state.
namespace PropertyList {

enum class Format { Xml, Binary };

/// Files above this size are refused unread.
inline constexpr qint64 kDefaultMaxBytes = 64 * 1024 * 1024;
/// Containers nested deeper than this are refused.
inline constexpr int kMaxDepth = 256;

Result<QVariant> fromBytes(const QByteArray &bytes);
Result<QVariant> readFile(const QString &path, qint64 maxBytes = kDefaultMaxBytes);
/// readFile() of a file whose top level must be a dictionary.
Result<QVariantMap> readDictionary(const QString &path, qint64 maxBytes = kDefaultMaxBytes);

/// Fails for values a property list cannot hold (null, or a type without a plist form).
Result<QByteArray> toBytes(const QVariant &value, Format format = Format::Xml);
/// Writes beside the file and renames over it, so readers see the old or the new file whole.
/// Creates missing parent folders.
Result<void> writeFile(const QString &path, const QVariant &value, Format format = Format::Xml);

/// Reads the dictionary at `path`, lets `change` edit it and writes it back whole and atomically,
/// all under the file's PropertyListLock, so that writers in other processes that do the same
/// lose none of each other's keys. A missing or unreadable file starts as an empty dictionary.
/// An existing file keeps its form (XML or binary); a new one is written in `newFileFormat`.
/// When `change` returns false nothing is written. Blocks while another writer holds the lock.
/// With `Unreadable::Refuse` a file that exists but cannot be read is left as it is and its
/// failure returned, for files whose other keys must not be lost to one new key.
enum class Unreadable { StartEmpty, Refuse };
Result<void> updateDictionary(const QString &path, const std::function<bool(QVariantMap &)> &change,
                              Format newFileFormat = Format::Xml, Unreadable unreadable = Unreadable::StartEmpty);

/// Whether the bytes start like a binary property list.
bool isBinary(const QByteArray &bytes);

/// The old-style (OpenStep) text form: { key = value; } dictionaries, ( a, b ) arrays, strings
/// quoted where they need it (control characters, NUL among them, escaped as by
/// escapedControlCharacters()), <hex> data. Numbers and booleans are written as plain tokens
/// (booleans as 1 and 0), dates as quoted "YYYY-MM-DD hh:mm:ss +0000" texts.
QString toOldStyleText(const QVariant &value);

/// `text` with its control characters (C0, DEL, C1, the line and paragraph separators) written as
/// the old-style escapes "\n", "\t", "\r" and "\Uxxxx", so that it stays one line and one
/// argument. Everything else, the backslash included, stands as it is.
QString escapedControlCharacters(const QString &text);

} // namespace PropertyList
