#pragma once

#include <QString>

/// Host names of made-up workstations, as the console's rows carry them.
namespace TestHosts {

inline const QString kA = QStringLiteral("a.local.");
inline const QString kB = QStringLiteral("b.local.");
inline const QString kC = QStringLiteral("c.local.");

} // namespace TestHosts
