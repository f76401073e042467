#pragma once

#include "result.h"

#include <QByteArray>
#include <QVariant>

// Readers of the two file forms. Our own rather than libplist's: the library version Debian
// ships aborts the process on some damaged files (found by fuzzing), and a damaged file from
// another machine must never take a program down.
namespace PropertyList::detail {

Result<QVariant> readXml(const QByteArray &bytes, int maxDepth);
Result<QVariant> readBinary(const QByteArray &bytes, int maxDepth);

} // namespace PropertyList::detail
