#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

/// The client information panel's text: the agent's and the suite's versions from the client's
/// configuration, then the workstation's system facts sorted by name. `systemSpecs` is the
/// agent's answer to "systemSpecs" (null when it gave none: the facts are left out). Values that
/// are not non-empty texts are left out. Plain logic.
QString clientInfoText(const QVariantMap &configuration, const QVariant &systemSpecs);
