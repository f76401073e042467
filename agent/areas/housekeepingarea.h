#pragma once

#include "agentinterfaces.h"

#include <QVariant>

#include <memory>

/// Housekeeping through the Tidyhand tool: one run with every selected task. A serving thread.
class HousekeepingArea final
{
public:
    explicit HousekeepingArea(std::shared_ptr<ConsoleReports> consoles);

    /// Runs the tool once with the task identifiers joined by ",". Blocks up to 20 s.
    void tidyhandRunTasks(const QVariant &tasks);

private:
    const std::shared_ptr<ConsoleReports> m_consoles;
};
