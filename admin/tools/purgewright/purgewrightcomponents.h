#pragma once

#include "agentcall.h"

#include <QList>
#include <QVariantMap>

/// The Purgewright panel's components and the removal they plan. A component row is a
/// dictionary: "title", "index" (the component's bit in the number the Purgewright tool takes),
/// "icon" (an image name) and "selected" (1 ticked, 0 not). Plain functions, any thread.
namespace PurgewrightComponents {

/// The eleven components in display order, each ticked.
QList<QVariantMap> rows();

/// Ticks the components of the preset at `index` (0 to 5) and clears the others; any other
/// index changes nothing.
void applyPreset(QList<QVariantMap> &rows, int index);

/// The number the tool takes: the sum of the ticked components' bits (0 with none ticked).
qint64 sum(const QList<QVariantMap> &rows);

/// The removal call for the workstations: "purgewrightRemoveApps:settings:" with administrator
/// rights and the sum, waiting for each agent's report that its removal has finished.
AgentCall removalCall(qint64 sum);

} // namespace PurgewrightComponents
