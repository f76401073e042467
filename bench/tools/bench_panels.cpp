// The panels' folding at scale, on made-up answers of realistic size: the plug-in rows of 1,000
// workstations (40 plug-ins each, a few differing), the difference finder over 1,000 workstations
// (500 failing, 500 working; 40 plug-ins, 150 frameworks and 100 kernel extensions each) and the
// crash-log statistics over 100,000 records. Each beside a baseline measured in the same run: one
// plain pass that reads every value of the same answers once (the least any folding must do).
//   taskset -c 0-3 build/bench/bin/bench_panels
#include "crashstats.h"
#include "difffinder.h"
#include "extendryrows.h"

#include <QDateTime>
#include <QTimeZone>

#include <benchmark/benchmark.h>

namespace {

// Builds made-up answers from plain index arithmetic, so every run gets the same data, and times
// the folding calls on them beside plain read passes. Each benchmark builds its input before its
// state loop, which leaves that cost out of the measured time, and hands its result to
// DoNotOptimize so the compiler can't drop the work. Rows and plain pass share one generator, as
// do the difference finder and the crash statistics with theirs, so a change to a generator moves
// both sides of a comparison.
QString host(int i)
{
    return QStringLiteral("edit-%1.local.").arg(i);
}

QVariantMap pluginRecord(int plugin, int station)
{
    const QString name = QStringLiteral("Plugin %1").arg(plugin);
    // The modulo tests make the few differences: plug-ins 0, 10, 20 and 30 are "1.9" on stations
    // 0, 7, 14 and so on, while plug-ins 0, 13, 26 and 39 are disabled on stations 0, 5, 10 and so
    // on.
    return {{QStringLiteral("name"), name},
            {QStringLiteral("fullPath"), QStringLiteral("/Library/Plug-Ins/FxPlug/%1.fxplug").arg(name)},
            {QStringLiteral("version"), plugin % 10 == 0 && station % 7 == 0 ? QStringLiteral("1.9") : QStringLiteral("1.10")},
            {QStringLiteral("moddate"), QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()).addDays(plugin)},
            {QStringLiteral("type"), QStringLiteral("FxPlug")},
            {QStringLiteral("disabled"), plugin % 13 == 0 && station % 5 == 0},
            {QStringLiteral("accessType"), 0},
            {QStringLiteral("package"), true}};
}

/// host -> plug-in list; every 50th workstation lacks the last plug-ins.
QVariantMap pluginAnswers(int stations, QStringList &hosts)
{
    QVariantMap answers;
    for (int s = 0; s < stations; ++s) {
        QVariantList list;
        // Stations 0, 50, 100 and so on stop at plug-in 35, so with 1,000 stations 20 of them lack
        // plug-ins 36 to 39.
        const int count = s % 50 == 0 ? 36 : 40;
        for (int p = 0; p < count; ++p)
            list << pluginRecord(p, s);
        // The list keeps numeric order, whereas the map sorts its keys as text and puts edit-10
        // before edit-2. Names are appended, so the caller passes an empty list.
        hosts << host(s);
        answers.insert(host(s), list);
    }
    return answers;
}

/// Reads every value of every record once.
qint64 plainPass(const QVariantMap &answers)
{
    // The sum only gives the reads a visible result. One plug-in record adds 63: 55 characters of
    // keys plus 8 valid values.
    qint64 seen = 0;
    for (const QVariant &answer : answers) {
        // Each top-level value must be a list of maps; one that doesn't convert to a list yields
        // no records and adds nothing.
        for (const QVariant &record : answer.toList()) {
            const QVariantMap map = record.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                seen += it.key().size() + (it.value().isValid() ? 1 : 0);
        }
    }
    return seen;
}

void BM_PluginRows(benchmark::State &state)
{
    QStringList hosts;
    const QVariantMap answers = pluginAnswers(int(state.range(0)), hosts);
    for (auto _ : state)
        benchmark::DoNotOptimize(Extendry::rowsFromAnswers(hosts, answers));
}

void BM_PluginAnswersPlainPass(benchmark::State &state)
{
    QStringList hosts;
    const QVariantMap answers = pluginAnswers(int(state.range(0)), hosts);
    for (auto _ : state)
        benchmark::DoNotOptimize(plainPass(answers));
}

QVariantMap facts(int station)
{
    // Stations are later split by parity, so the Final Cut Pro version always differs between the
    // sides: even stations get 6.0.0, 6.0.2 or 6.0.4, odd ones 6.0.1, 6.0.3 or 6.0.5. The OS
    // version, taken modulo 9, spreads over both sides alike.
    QVariantMap map{{QStringLiteral("OS X Version"), QStringLiteral("10.5.%1").arg(station % 9)},
                    {QStringLiteral("QuickTime Version"), QStringLiteral("7.6.4")},
                    {QStringLiteral("Final Cut Pro Version"), QStringLiteral("6.0.%1").arg(station % 6)},
                    {QStringLiteral("Motion Version"), QStringLiteral("3.0.2")},
                    {QStringLiteral("Color Version"), QStringLiteral("1.0.3")},
                    {QStringLiteral("DVD Studio Pro Version"), QStringLiteral("4.2.2")},
                    {QStringLiteral("Soundtrack Pro Version"), QStringLiteral("2.0.2")},
                    {QStringLiteral("Compressor Version"), QStringLiteral("3.0.5")},
                    {QStringLiteral("LiveType Version"), QString()},
                    {QStringLiteral("Cinema Tools Version"), QStringLiteral("4.0.1")},
                    {QStringLiteral("iTunes Version"), QStringLiteral("9.0.2")}};
    // The window of 40 plug-ins shifts by station: station 3 has 0 to 39, station 5 has 2 to 41.
    // Plug-ins at the edges are thus missing on some stations.
    QVariantList plugins;
    for (int p = 0; p < 40; ++p)
        plugins << pluginRecord(p + (station % 3), station);
    map.insert(QStringLiteral("Plugins"), plugins);
    const auto bundles = [&](const QString &suffix, int count) {
        QVariantMap items;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("Item%1.%2").arg(i).arg(suffix);
            // Item 5 on station 4 gets version 2.1, from 1 + 5 % 4 and 4 % 3. The items are keyed
            // by name, unlike the plug-ins, which form a list.
            items.insert(name, QVariantMap{{QStringLiteral("name"), name},
                                           {QStringLiteral("fullPath"), QString(QStringLiteral("/Library/") + name)},
                                           {QStringLiteral("version"), QString(QStringLiteral("%1.%2").arg(1 + i % 4).arg(station % 3))}});
        }
        return items;
    };
    map.insert(QStringLiteral("Frameworks"), bundles(QStringLiteral("framework"), 150));
    map.insert(QStringLiteral("Kexts"), bundles(QStringLiteral("kext"), 100));
    return map;
}

void factsOf(int stations, QList<QVariantMap> &failing, QList<QVariantMap> &working)
{
    // Even stations fail and odd ones work; an odd count gives the failing side one more.
    for (int s = 0; s < stations; ++s)
        (s % 2 == 0 ? failing : working).append(facts(s));
}

void BM_DiffFinderDifferences(benchmark::State &state)
{
    QList<QVariantMap> failing, working;
    factsOf(int(state.range(0)), failing, working);
    for (auto _ : state)
        benchmark::DoNotOptimize(DiffFinder::differences(failing, working));
}

void BM_DiffFinderFactsPlainPass(benchmark::State &state)
{
    QList<QVariantMap> failing, working;
    factsOf(int(state.range(0)), failing, working);
    QVariantMap all;
    // plainPass expects a list of records under each key, so each station's facts are wrapped in a
    // list of one.
    for (qsizetype i = 0; i < failing.size(); ++i)
        all.insert(QString::number(i), QVariantList{failing.at(i)});
    // The prefix keeps working station 0 from overwriting failing station 0 under the same key.
    for (qsizetype i = 0; i < working.size(); ++i)
        all.insert(QStringLiteral("w") + QString::number(i), QVariantList{working.at(i)});
    for (auto _ : state) {
        // This pass counts Plugins, Frameworks and Kexts as one value each and doesn't descend
        // into them.
        qint64 seen = plainPass(all);
        // The nested lists and dictionaries, read once too.
        for (const QList<QVariantMap> *side : {&failing, &working}) {
            for (const QVariantMap &f : *side) {
                for (const char *key : {"Plugins", "Frameworks", "Kexts"}) {
                    const QVariant value = f.value(QLatin1String(key));
                    // Plugins is a list, the other two are dictionaries; both become a list of
                    // records here.
                    const QVariantList items = value.typeId() == QMetaType::QVariantList ? value.toList() : value.toMap().values();
                    for (const QVariant &item : items)
                        seen += item.toMap().value(QStringLiteral("name")).toString().size();
                }
            }
        }
        benchmark::DoNotOptimize(seen);
    }
}

QList<QVariantMap> crashRecords(int count)
{
    QList<QVariantMap> records;
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QStringList causes{QStringLiteral("Bad render file"), QStringLiteral("A plug-in crashed"), QStringLiteral("Unknown"),
                             QStringLiteral("Out of memory")};
    const QStringList apps{QStringLiteral("Final Cut Pro"), QStringLiteral("Motion"), QStringLiteral("Color")};
    for (int i = 0; i < count; ++i) {
        // Records lie 900 seconds apart, 96 a day. The cast keeps the product in 64 bits, as an
        // int would overflow from i = 2,386,093. Since 4 divides 1,000, a host always has the same
        // cause, while its app changes from one record to its next.
        records.append({{QStringLiteral("hostname"), host(i % 1000)},
                        {QStringLiteral("filename"), QStringLiteral("/Users/edit/Library/Logs/CrashReporter/Motion_%1.crash").arg(i)},
                        {QStringLiteral("date"), start.addSecs(qint64(i) * 900)},
                        {QStringLiteral("cause"), causes.at(i % causes.size())},
                        {QStringLiteral("app"), apps.at(i % apps.size())}});
    }
    return records;
}

// A fixed time instead of the clock keeps the statistics' input equal between runs. It lies after
// the last of 100,000 records, which falls on 7 November 2026 at 15:45 UTC.
const QDateTime kNow(QDate(2026, 12, 17), QTime(6, 0), QTimeZone::utc());

void BM_CrashStatistics(benchmark::State &state)
{
    const QList<QVariantMap> records = crashRecords(int(state.range(0)));
    // The second argument is read here, so each registration must supply two.
    const int period = int(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(Faultlens::crashStatistics(records, period, kNow, 1000, [](const QString &h) { return h; }));
}

void BM_CrashRecordsPlainPass(benchmark::State &state)
{
    const QList<QVariantMap> records = crashRecords(int(state.range(0)));
    for (auto _ : state) {
        qint64 seen = 0;
        for (const QVariantMap &record : records) {
            // The low bit is 0 for all these dates, yet computing it makes the pass read and
            // convert each one.
            seen += record.value(QStringLiteral("date")).toDateTime().toSecsSinceEpoch() & 1;
            seen += record.value(QStringLiteral("cause")).toString().size() + record.value(QStringLiteral("hostname")).toString().size()
                + record.value(QStringLiteral("app")).toString().size();
        }
        benchmark::DoNotOptimize(seen);
    }
}

} // namespace

BENCHMARK(BM_PluginRows)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PluginAnswersPlainPass)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffFinderDifferences)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiffFinderFactsPlainPass)->Arg(1000)->Unit(benchmark::kMillisecond);
// Two runs over equally many records, with periods 0 and 3, share the single plain pass below as
// their baseline.
BENCHMARK(BM_CrashStatistics)->Args({100000, 0})->Args({100000, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrashRecordsPlainPass)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
