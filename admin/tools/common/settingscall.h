#pragma once

#include "agentcall.h"
#include "agentselector.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

/// One planned call of an agent operation of the settings shape ("chorewheelEditTask:settings:"
/// and its kind): the agent receives the administrator's credentials (with rights) or none as
/// its first argument, and {"obj1": obj1, "obj2": obj2} as its second, each key only for a value
/// that is given. The panels' plans are lists of these; a plain value.
struct SettingsCall
{
    /// The workstation by host name; nothing: every selected workstation.
    std::optional<QString> hostname;
    AgentSelector::WithSettings selector;
    QVariant obj1;
    QVariant obj2;
    bool withRights = false;

    /// The second argument as the agent receives it.
    QVariantMap settings() const
    {
        QVariantMap map;
        if (obj1.isValid())
            map.insert(QStringLiteral("obj1"), obj1);
        if (obj2.isValid())
            map.insert(QStringLiteral("obj2"), obj2);
        return map;
    }

    /// The remote call: with rights the credentials and {obj1, obj2}; without, none and the same
    /// dictionary.
    AgentCall agentCall() const
    {
        return withRights ? AgentCall::authorized(selector, obj1, obj2) : AgentCall::withoutRights(selector, obj1, obj2);
    }

    friend bool operator==(const SettingsCall &, const SettingsCall &) = default;
};
