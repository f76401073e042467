// The Rigwarden panel's caches and the workstations a cleaning run waits for.
#include "rigwardencaches.h"

#include <gtest/gtest.h>

namespace {

// Follows the ticks from the rows to the key list and on to the progress steps, with all, three
// and none of the caches ticked.
TEST(RigwardenCaches, TheTickedKeysGoInTableOrder)
{
    QList<QVariantMap> rows = Rigwarden::cacheRows();
    ASSERT_EQ(rows.size(), 14);
    EXPECT_EQ(rows.at(4).value(QStringLiteral("title")), QStringLiteral("Common Unix Printing Service (CUPS) cache"));
    EXPECT_EQ(Rigwarden::cacheList(rows),
              QStringLiteral("audio,audiounit,boot,core,cups,font,kernel,lookupd,qt,launchservices,updatedb,prebinding,spotlight,whatis"));
    // Indexes 2, 8 and 13 are the rows of boot, qt and whatis. The unticked rows between them must
    // leave no empty entries in the joined list.
    for (int i = 0; i < rows.size(); ++i)
        rows[i].insert(QStringLiteral("selected"), i == 2 || i == 8 || i == 13 ? 1 : 0);
    const QString three = Rigwarden::cacheList(rows);
    EXPECT_EQ(three, QStringLiteral("boot,qt,whatis"));
    // Three keys on two workstations: 2 * 3 = 6.
    EXPECT_EQ(Rigwarden::progressMaximum(2, three), 6);
    for (QVariantMap &row : rows)
        row.insert(QStringLiteral("selected"), 0);
    EXPECT_EQ(Rigwarden::cacheList(rows), QString());
    // No keys means no steps, however many workstations there are.
    EXPECT_EQ(Rigwarden::progressMaximum(2, QString()), 0);
}

// Each case gives a new Wait the same three hosts, plays the ends of the calls, then the reports,
// and compares who is left. In the second case a and b fail, which makes two errors, and c was
// sent its call but never reports, so c alone remains.
TEST(RigwardenWait, WorkstationsLeaveByReportByRefusalOrAtTheDeadline)
{
    const QStringList hosts{"a.local.", "b.local.", "c.local."};
    const struct
    {
        const char *name;
        QList<std::pair<QString, CallEnd>> calls;
        QStringList reports;
        QStringList waiting;
        int errors;
    } cases[] = {
        {"all sent and reported", {{"a.local.", CallEnd::Replied}, {"b.local.", CallEnd::Replied}, {"c.local.", CallEnd::Replied}},
         {"c.local.", "a.local.", "b.local."}, {}, 0},
        {"refused and lost leave at once", {{"a.local.", CallEnd::Refused}, {"b.local.", CallEnd::ConnectionLost}, {"c.local.", CallEnd::Replied}},
         {}, {"c.local."}, 2},
        {"a report of a workstation not waited for changes nothing", {{"a.local.", CallEnd::Replied}},
         {"z.local.", "a.local.", "a.local."}, {"b.local.", "c.local."}, 0},
    };
    for (const auto &c : cases) {
        Rigwarden::Wait wait(hosts);
        int errors = 0;
        for (const auto &[host, end] : c.calls) {
            // Text comes back only for a host that fails while it is waited for, so the count is
            // that of the error log's entries. The given reason has to appear in it, since the
            // name of the call's end is used only when the reason is empty.
            if (const auto text = wait.callEnded(host, end, QStringLiteral("Unable to connect to server"))) {
                ++errors;
                EXPECT_TRUE(text->contains(QLatin1String("Unable to connect to server"))) << c.name;
            }
        }
        for (const QString &host : c.reports)
            wait.reported(host);
        // In the third case z is unknown and a reports twice: only the first report of a removes
        // anything, and b and c stay in their given order.
        EXPECT_EQ(wait.waiting(), c.waiting) << c.name;
        EXPECT_EQ(wait.isOver(), c.waiting.isEmpty()) << c.name;
        EXPECT_EQ(errors, c.errors) << c.name;
    }
}

// b leaves by its report before the deadline, so expire() has to return a and c alone, in the
// order they were given.
TEST(RigwardenWait, TheDeadlineNamesTheWorkstationsStillWaitedFor)
{
    Rigwarden::Wait wait({QStringLiteral("a.local."), QStringLiteral("b.local."), QStringLiteral("c.local.")});
    wait.reported(QStringLiteral("b.local."));
    // A workstation that has left the run is not named again, whatever ends later.
    EXPECT_FALSE(wait.callEnded(QStringLiteral("b.local."), CallEnd::Refused, {}).has_value());
    EXPECT_EQ(wait.expire(), (QStringList{"a.local.", "c.local."}));
    EXPECT_TRUE(wait.isOver());
    // The first expire() emptied the list, so a second one has no workstation left to name.
    EXPECT_TRUE(wait.expire().isEmpty());
}

} // namespace
