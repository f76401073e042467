#pragma once

#include "agentinterfaces.h"

#include <QVariant>

#include <memory>

/// Application paths through the Wayfold tool. Serving threads; each call blocks for its tool run.
class WayfoldArea final
{
public:
    explicit WayfoldArea(std::shared_ptr<ConsoleReports> consoles);

    /// The tool's "-allpaths" output as a property list, or nothing. Blocks up to 15 s.
    QVariant wayfoldPaths();
    /// The writers wait for the tool up to 30 s; a failed set or reset goes to the consoles
    /// with the tool's exit status as the code.
    void setWayfoldPaths(const QVariant &paths);
    void setWayfoldPath(const QVariant &path, const QVariant &key);
    void resetWayfoldPath(const QVariant &key);

private:
    const std::shared_ptr<ConsoleReports> m_consoles;
};
