/*
 * Holds the component table and reduces its ticks to one number. rows() builds the list,
 * applyPreset() rewrites the ticks by matching titles, sum() adds the bits of the ticked rows, and
 * removalCall() wraps that number in a call. No state is kept between calls; the caller owns the
 * rows.
 */
#include "purgewrightcomponents.h"

#include "agentselector.h"
#include "wirevalue.h"

#include <QStringList>

namespace PurgewrightComponents {
namespace {

// Presets find components by title, so this text and those in applyPreset() must match the table
// in rows() exactly; a title that differs would silently drop out of its preset.
const QString kFinalCutServer = QStringLiteral("Final Cut Server");

} // namespace

QList<QVariantMap> rows()
{
    // The bits are the Purgewright tool's own: the agent passes their sum on unchanged.
    const struct
    {
        const char *title;
        // Each value is a separate power of two, so a sum stands for exactly one set of
        // components: 320 can only be 64 + 256. All eleven together give 2047.
        qint64 index;
        const char *icon;
    } components[] = {
        {"Final Cut Pro / Express", 1, "Final_Cut_Pro_Icon_Small"},
        {"Motion", 2, "Motion_Icon_Small"},
        {"Soundtrack Pro", 4, "Soundtrack_Pro_Icon_Small"},
        {"DVD Studio Pro", 8, "DVDSP_Icon_Small"},
        {"Color", 16, "Color_Icon_Small"},
        {"LiveType", 32, "LiveType_Icon_Small"},
        {"Compressor", 64, "Compressor_Icon_Small"},
        {"Cinema Tools", 128, "Cinema_Tools_Icon_Small"},
        {"Qmaster", 256, "Qmaster_Icon_Small"},
        {"Final Cut Server", 512, "Final_Cut_Server_Icon_Small"},
        {"Shared Files", 1024, "Package_Icon_Small"},
    };
    QList<QVariantMap> rows;
    for (const auto &component : components) {
        rows.append({{QStringLiteral("title"), QString::fromLatin1(component.title)},
                     {QStringLiteral("index"), component.index},
                     {QStringLiteral("icon"), QString::fromLatin1(component.icon)},
                     {QStringLiteral("selected"), 1}});
    }
    return rows;
}

void applyPreset(QList<QVariantMap> &rows, int index)
{
    // The presets by title, as the pop-up lists them; 0 ticks everything, 1 everything but
    // Final Cut Server, 5 nothing.
    const QStringList servers{kFinalCutServer, QStringLiteral("Compressor"), QStringLiteral("Qmaster"),
                              QStringLiteral("Shared Files")};
    // Sums to 64 + 256 = 320; the server list above adds 512 and 1024 to that, giving 1856.
    const QStringList cluster{QStringLiteral("Compressor"), QStringLiteral("Qmaster")};
    // Sums to 1 + 2 + 4 + 8 + 16 + 32 + 128 = 191.
    const QStringList applications{QStringLiteral("Final Cut Pro / Express"), QStringLiteral("Motion"),
                                   QStringLiteral("Soundtrack Pro"), QStringLiteral("DVD Studio Pro"),
                                   QStringLiteral("Color"), QStringLiteral("LiveType"), QStringLiteral("Cinema Tools")};
    // This must come before the loop: there an unknown index would reach the default case and
    // clear every tick, as 5 is meant to.
    if (index < 0 || index > 5)
        return;
    for (QVariantMap &row : rows) {
        const QString title = textOf(row.value(QStringLiteral("title")));
        bool ticked = false;
        switch (index) {
        case 0: ticked = true; break;
        case 1: ticked = title != kFinalCutServer; break;
        case 2: ticked = servers.contains(title); break;
        case 3: ticked = cluster.contains(title); break;
        case 4: ticked = applications.contains(title); break;
        default: break;
        }
        row.insert(QStringLiteral("selected"), ticked ? 1 : 0);
    }
}

qint64 sum(const QList<QVariantMap> &rows)
{
    qint64 total = 0;
    for (const QVariantMap &row : rows) {
        // A row counts only when its value reads as 1; without such a row the total stays 0.
        if (wholeNumberOf(row.value(QStringLiteral("selected"))) == 1)
            total += integerOf(row.value(QStringLiteral("index")));
    }
    return total;
}

AgentCall removalCall(qint64 sum)
{
    AgentCall call = AgentCall::authorized(AgentSelector::purgewrightRemoveAppsSettings, sum);
    call.awaitAgents = true;
    return call;
}

} // namespace PurgewrightComponents
