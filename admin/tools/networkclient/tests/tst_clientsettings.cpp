// The Network Client panel's boxes folded over the workstations, and what a click sends.
#include "clientsettings.h"

#include <gtest/gtest.h>

namespace {

using namespace ClientSettings;

// Folds small sets of answers and compares each result as one line of text, so that a failure
// shows all four boxes and the maintenance flag together. A second test goes the other way, from
// box states to the dictionary that is sent.
QVariantMap answer(int autoCheck, int showIcon, int maintenance, int global)
{
    return {{QStringLiteral("autoUpdateCheck"), autoCheck},
            {QStringLiteral("showMenuBarIcon"), showIcon},
            {QStringLiteral("enableMaintenanceRequests"), maintenance},
            {QStringLiteral("globalUpdateCheck"), global}};
}

// Writes the states in array order, with a dash for one that has no value, then the flag, where an
// empty flag reads "unchanged". States 1, -1, 1, 1 with a true flag give "1 -1 1 1 enabled".
std::string show(const Folded &folded)
{
    std::string text;
    for (const auto &state : folded.states)
        text += state ? std::to_string(*state) + ' ' : std::string("- ");
    text += folded.maintenanceEnabled ? (*folded.maintenanceEnabled ? "enabled" : "disabled") : "unchanged";
    return text;
}

TEST(ClientSettings, BoxesFoldTheAnswersAndTheMenuBarBoxGovernsMaintenance)
{
    // The first workstation's complete answer must not stand in for the key missing here: the icon
    // state is expected empty, not 1.
    QVariantMap withoutIconKey = answer(1, 1, 1, 1);
    withoutIconKey.remove(QStringLiteral("showMenuBarIcon"));
    // Icon values 1 and 0 differ, so the box is -1 and maintenance stays enabled; only 0 on both
    // disables it.
    const struct
    {
        const char *name;
        QList<QVariantMap> answers;
        const char *folded;
    } cases[] = {
        {"icon on one, off on the other", {answer(1, 1, 1, 1), answer(1, 0, 1, 1)}, "1 -1 1 1 enabled"},
        {"icon off everywhere", {answer(1, 0, 1, 0), answer(1, 0, 1, 0)}, "1 0 1 0 disabled"},
        {"one workstation", {answer(0, 1, 0, 1)}, "0 1 0 1 enabled"},
        {"no answers", {}, "- - - - unchanged"},
        {"a key missing on a later workstation", {answer(1, 1, 1, 1), withoutIconKey}, "1 - 1 1 unchanged"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(fold(c.answers)), c.folded) << c.name;
}

TEST(ClientSettings, MixedBoxesAreSentAsLeaveUnchanged)
{
    // The menu-bar box mixed, the update box clicked on: the icon setting stays as it is on
    // every workstation.
    States states{stateAfterClick(0, 1), -1, 1, 0};
    // The mixed box must appear in the dictionary as -1 rather than be left out.
    EXPECT_EQ(settingsToSend(states), (QVariantMap{{QStringLiteral("autoUpdateCheck"), 1},
                                                   {QStringLiteral("showMenuBarIcon"), -1},
                                                   {QStringLiteral("enableMaintenanceRequests"), 1},
                                                   {QStringLiteral("globalUpdateCheck"), 0}}));
}

} // namespace
