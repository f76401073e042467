/*
 * Publishes, finds and resolves services through a running Avahi daemon, with the bonjour-probe
 * program as the peer in another process. BrowserLog and ServiceLog record the signals of an
 * object, and the tests turn the event loop with waitUntil() until the awaited report is there.
 * Where something must happen only once, they let events run a little longer before counting. The
 * BonjourTest cases are skipped without the prepared interfaces; BonjourAbsent needs none, as it
 * points the probe at a bus without Avahi.
 */
#include "netserviceerror.h"
#include "probeprocess.h"
#include "temproot.h"
#include "vsnetservice.h"
#include "vsnetservicebrowser.h"

#include <QCoreApplication>
#include <QNetworkInterface>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// Written with the trailing dot, as a caller would. The DiscoveredService values made by hand
// below have none, because that is the form Avahi reports.
const QString kType = QStringLiteral("_mendwick._tcp.");

// A service name of this test program alone: test programs share the daemon.
QString nameFor(const char *what)
{
    // Gives for example "MDWK Agent 4711 Ü". The process id keeps parallel test programs apart,
    // and the umlaut takes every name through the UTF-8 conversion.
    return QStringLiteral("MDWK %1 %2 Ü").arg(QLatin1String(what)).arg(QCoreApplication::applicationPid());
}

// What a browser reported, in order.
struct BrowserLog
{
    // Connects before the search starts, so no report can be missed. The lambdas hold `this`, so a
    // log must stay where it was made and not be copied or moved.
    explicit BrowserLog(VSNetServiceBrowser &browser) : browser(browser)
    {
        QObject::connect(&browser, &VSNetServiceBrowser::didFindService, [this](const DiscoveredService &s) { found.append(s); });
        QObject::connect(&browser, &VSNetServiceBrowser::didRemoveService, [this](const DiscoveredService &s) { removed.append(s); });
        QObject::connect(&browser, &VSNetServiceBrowser::didNotSearch, [this](const Failure &f) { failures.append(f); });
        browser.searchForServicesOfType(kType);
    }

    // Compares the name alone: services of other test programs show up in the same browser and
    // must not be counted.
    static int count(const QList<DiscoveredService> &reports, const QString &name)
    {
        return int(std::count_if(reports.begin(), reports.end(), [&](const DiscoveredService &s) { return s.name == name; }));
    }
    int foundCount(const QString &name) const { return count(found, name); }
    int removedCount(const QString &name) const { return count(removed, name); }

    // Asks the browser's live list, not `found`, whose copies date from the moment of the signal
    // and lack interfaces seen later. Gives nullopt once the service is gone.
    std::optional<DiscoveredService> current(const QString &name) const
    {
        for (const DiscoveredService &s : browser.services()) {
            if (s.name == name)
                return s;
        }
        return std::nullopt;
    }

    // The interfaces the browser has seen `name` on.
    QSet<QString> interfacesOf(const QString &name) const
    {
        // A set, so IPv4 and IPv6 sightings on the same interface count as one; empty for a
        // service not known at the moment.
        QSet<QString> names;
        if (const auto s = current(name)) {
            for (const ServiceInstance &instance : s->instances)
                names.insert(instance.interfaceName);
        }
        return names;
    }

    VSNetServiceBrowser &browser;
    QList<DiscoveredService> found;
    QList<DiscoveredService> removed;
    QList<Failure> failures;
};

// What a service reported, in order.
struct ServiceLog
{
    // Make it before starting the service. didPublish carries no name, so the one in force at that
    // moment is stored, which after a conflict is the replacement.
    explicit ServiceLog(VSNetService &service)
    {
        QObject::connect(&service, &VSNetService::didPublish, [this, &service] { published.append(service.name()); });
        QObject::connect(&service, &VSNetService::didNotPublish, [this](const Failure &f) { notPublished.append(f); });
        QObject::connect(&service, &VSNetService::nameConflict, [this](const QString &taken) { conflicts.append(taken); });
        QObject::connect(&service, &VSNetService::didResolveAddress, [this] { ++resolved; });
        QObject::connect(&service, &VSNetService::didNotResolve, [this](const Failure &f) { notResolved.append(f); });
        QObject::connect(&service, &VSNetService::didStop, [this] { ++stopped; });
    }

    QStringList published;
    QList<Failure> notPublished;
    QStringList conflicts;
    int resolved = 0;
    QList<Failure> notResolved;
    int stopped = 0;
};

// Strict comparison keeps an IPv4 address and its IPv6-mapped form apart, so a resolved address
// must match in its own family.
bool isAddressOfThisMachine(const QHostAddress &address)
{
    for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
        if (own.isEqual(address, QHostAddress::StrictConversion))
            return true;
    }
    return false;
}

// Skipping in SetUp() also keeps the test body from running, so the tests can rely on
// testInterface being set.
class BonjourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("MDWK_TEST_INTERFACE"))
            GTEST_SKIP() << "needs the Avahi daemon that scripts/services starts (MDWK_TEST_INTERFACE is not set)";
        testInterface = qEnvironmentVariable("MDWK_TEST_INTERFACE");
        otherInterface = qEnvironmentVariable("MDWK_TEST_OTHER_INTERFACE");
    }

    QString testInterface;
    QString otherInterface;
};

// How the other process ends: asked to quit, so that it withdraws its service itself, or killed,
// so that none of its own code runs any more and the daemon has to notice.
enum class Quit { InOrder, Killed };

// WithParamInterface and not TestWithParam, since BonjourTest already brings in ::testing::Test
// and a second copy of that base would be ambiguous.
class FoundResolvedRemoved : public BonjourTest, public ::testing::WithParamInterface<Quit> {};

} // namespace

// Follows one service through its whole life, with the browser searching before the probe starts,
// so both the appearance and the removal are seen as they happen.
TEST_P(FoundResolvedRemoved, AServiceOfAnotherProcessIsFoundOnceResolvedAndRemovedWhenItQuits)
{
    VSNetServiceBrowser browser;
    BrowserLog log(browser);
    const QString name = nameFor("Agent");
    const QString clientName = QStringLiteral("MDWKNetClient - Schnittplatz Ü");
    ProbeProcess agent(QStringLiteral(BONJOUR_PROBE), {QStringLiteral("publish"), name, QStringLiteral("35011"),
                                                       QStringLiteral("model=MacPro5,1"), QStringLiteral("ip=10.213.0.1"),
                                                       QStringLiteral("name=") + clientName});
    // Comparing the whole line also shows that the name was taken as asked and not replaced
    // because of a conflict.
    ASSERT_EQ(agent.waitForLine(QStringLiteral("published")), QStringLiteral("published ") + name) << agent.output().toStdString();

    // Avahi reports it per interface and protocol; the browser once.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return log.interfacesOf(name) == QSet<QString>{testInterface, otherInterface}; }))
        << "seen on: " << QStringList(log.interfacesOf(name).values()).join(u',').toStdString();
    EXPECT_EQ(log.foundCount(name), 1);

    // The list still has the service: the wait above just read it, and no events have been handled
    // since.
    VSNetService service(*log.current(name));
    ServiceLog events(service);
    service.resolveWithTimeout(20s);
    // Waits for either outcome, so a failed resolution ends the wait at once and the next line can
    // print its reason.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return events.resolved > 0 || !events.notResolved.isEmpty(); }));
    ASSERT_GT(events.resolved, 0) << events.notResolved.value(0).what.toStdString();
    EXPECT_EQ(service.port(), 35011);
    EXPECT_TRUE(service.hostName().endsWith(QStringLiteral(".local"))) << service.hostName().toStdString();
    ASSERT_FALSE(service.addresses().isEmpty());
    // The probe runs on this machine, so every address it resolves to must be one of our own.
    for (const QHostAddress &address : service.addresses())
        EXPECT_TRUE(isAddressOfThisMachine(address)) << address.toString().toStdString();
    const QMap<QString, QByteArray> txt = VSNetService::dictionaryFromTXTRecordData(service.TXTRecordData());
    // Compared as maps, so the order of the entries in the record does not matter. The extra
    // parentheses stop the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ(txt, (QMap<QString, QByteArray>{{QStringLiteral("model"), "MacPro5,1"},
                                              {QStringLiteral("ip"), "10.213.0.1"},
                                              {QStringLiteral("name"), clientName.toUtf8()}}));

    if (GetParam() == Quit::InOrder) {
        agent.writeLine("quit");
        EXPECT_EQ(agent.waitForExit(), 0);
    } else {
        // No exit status is checked here, since a killed process does not reach its own exit.
        agent.kill();
    }
    ASSERT_TRUE(TempRoot::waitUntil([&] { return log.removedCount(name) > 0; }));
    TempRoot::processEventsFor(200ms);   // a second report would be here by now
    EXPECT_EQ(log.removedCount(name), 1);
    EXPECT_EQ(log.foundCount(name), 1);
    EXPECT_FALSE(log.current(name).has_value());
    EXPECT_TRUE(log.failures.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Quits, FoundResolvedRemoved, ::testing::Values(Quit::InOrder, Quit::Killed),
                         [](const auto &info) { return info.param == Quit::InOrder ? "inOrder" : "killed"; });

// An absence cannot be waited for, so a second service that does reach the other interface marks
// the moment when the first would have been seen there.
TEST_F(BonjourTest, AServicePublishedOnOneInterfaceIsSeenOnlyThere)
{
    VSNetServiceBrowser browser;
    BrowserLog log(browser);
    const QString name = nameFor("OneInterface");
    ProbeProcess agent(QStringLiteral(BONJOUR_PROBE), {QStringLiteral("publish"), name, QStringLiteral("35011"),
                                                       QStringLiteral("--interface"), testInterface,
                                                       QStringLiteral("model=MacPro5,1")});
    ASSERT_EQ(agent.waitForLine(QStringLiteral("published")), QStringLiteral("published ") + name) << agent.output().toStdString();
    ASSERT_TRUE(TempRoot::waitUntil([&] { return log.foundCount(name) == 1; }));

    // A service published on every interface after it: once that is seen on the other
    // interface, the first would have been too, had it been published there.
    VSNetService marker(QString(), kType, nameFor("Marker"), 35012);
    marker.publish();
    // Uses marker.name() and not the name passed in, since a conflict may have changed it.
    ASSERT_TRUE(TempRoot::waitUntil([&] { return log.interfacesOf(marker.name()).contains(otherInterface); }));
    EXPECT_EQ(log.interfacesOf(name), QSet<QString>{testInterface});

    VSNetService service(*log.current(name));
    ServiceLog events(service);
    service.resolveWithTimeout(20s);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return events.resolved > 0 || !events.notResolved.isEmpty(); }));
    ASSERT_GT(events.resolved, 0);
    // Narrower than isAddressOfThisMachine(): an address of the other interface belongs to this
    // machine too, but must not turn up here.
    const QList<QNetworkAddressEntry> own = QNetworkInterface::interfaceFromName(testInterface).addressEntries();
    for (const QHostAddress &address : service.addresses()) {
        EXPECT_TRUE(std::any_of(own.begin(), own.end(), [&](const QNetworkAddressEntry &e) { return e.ip().isEqual(address); }))
            << address.toString().toStdString() << " is not an address of " << testInterface.toStdString();
    }
}

// Each case spoils one argument, and the code in the failure must tell which kind it was.
TEST_F(BonjourTest, WhatAvahiRefusesEndsInDidNotPublish)
{
    struct Case
    {
        const char *what;
        QString type;
        QString name;
        int port;
        QString interface;
        int code;
    };
    // The bad values lie just past their limits or plainly beyond: 64 letters where a name may
    // have 63 bytes, and port 70000 where 16 bits end at 65535.
    const QList<Case> cases{
        {"unknown interface", kType, nameFor("Refused"), 35011, QStringLiteral("mdwk-none9"), NetServiceError::kUnknownInterface},
        {"not a service type", QStringLiteral("mendwick tcp"), nameFor("Refused"), 35011, QString(), NetServiceError::kBadArgument},
        {"port out of range", kType, nameFor("Refused"), 70000, QString(), NetServiceError::kBadArgument},
        {"name longer than 63 bytes", kType, QString(64, u'n'), 35011, QString(), NetServiceError::kBadArgument},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VSNetService service(QString(), c.type, c.name, c.port);
        service.setInterfaceName(c.interface);
        ServiceLog events(service);
        service.publish();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !events.notPublished.isEmpty() || !events.published.isEmpty(); }));
        // Time for a second failure or a late success to arrive; the counts below would show
        // either.
        TempRoot::processEventsFor(100ms);
        ASSERT_EQ(events.notPublished.size(), 1);
        EXPECT_EQ(events.notPublished[0].code, c.code) << events.notPublished[0].what.toStdString();
        EXPECT_TRUE(events.published.isEmpty());
    }
}

// The probe holds the name in both rounds, so each new service meets the same conflict; only the
// renaming setting decides how it ends.
TEST_F(BonjourTest, ATakenNameIsReportedAndReplacedOrRefused)
{
    VSNetServiceBrowser browser;
    BrowserLog log(browser);
    const QString name = nameFor("Taken");
    ProbeProcess first(QStringLiteral(BONJOUR_PROBE), {QStringLiteral("publish"), name, QStringLiteral("35011")});
    ASSERT_EQ(first.waitForLine(QStringLiteral("published")), QStringLiteral("published ") + name) << first.output().toStdString();

    for (const bool rename : {true, false}) {
        SCOPED_TRACE(rename ? "renaming" : "not renaming");
        // Made anew in each round and withdrawn at its end, so the renamed service of the first
        // round does not take part in the second.
        VSNetService second(QString(), kType, name, 35013);
        second.setRenameOnConflict(rename);
        ServiceLog events(second);
        second.publish();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return !events.published.isEmpty() || !events.notPublished.isEmpty(); }));
        // The conflict is reported in both modes and carries the name that was asked for. value(0)
        // gives an empty text if there was no report, so the check fails without reading past the
        // list.
        EXPECT_EQ(events.conflicts.value(0), name);
        if (rename) {
            ASSERT_EQ(events.published.size(), 1);
            EXPECT_NE(events.published[0], name);
            EXPECT_TRUE(events.published[0].startsWith(name)) << events.published[0].toStdString();
            // The browser must see the replacement too, which shows that the new name is really on
            // the network and not just set in the object.
            EXPECT_TRUE(TempRoot::waitUntil([&] { return log.foundCount(second.name()) == 1; }));
        } else {
            ASSERT_EQ(events.notPublished.size(), 1);
            EXPECT_EQ(events.notPublished[0].code, NetServiceError::kNameConflict);
            EXPECT_TRUE(events.published.isEmpty());
        }
    }
    EXPECT_EQ(log.foundCount(name), 1);   // the first stays as it was
}

// A service nobody publishes, built by hand with no instances, as if it had vanished between being
// found and being resolved.
TEST_F(BonjourTest, AResolutionThatFindsNothingEndsOnceAfterItsTimeOut)
{
    VSNetService service(DiscoveredService{nameFor("Nobody"), QStringLiteral("_mendwick._tcp"), QStringLiteral("local"), {}});
    ServiceLog events(service);
    service.resolveWithTimeout(1s);
    ASSERT_TRUE(TempRoot::waitUntil([&] { return !events.notResolved.isEmpty(); }));
    // Long enough for a second report to show up if the time-out fired again or another failure
    // followed it.
    TempRoot::processEventsFor(200ms);
    EXPECT_EQ(events.notResolved.size(), 1);
    EXPECT_EQ(events.notResolved[0].code, NetServiceError::kTimedOut) << events.notResolved[0].what.toStdString();
    EXPECT_EQ(events.resolved, 0);
}

// The browser is the judge in both rounds, since a deleted object can no longer report anything
// itself; only the stopped one is also expected to say didStop.
TEST_F(BonjourTest, StoppingOrDeletingAPublishedServiceWithdrawsIt)
{
    VSNetServiceBrowser browser;
    BrowserLog log(browser);
    for (const bool deleteIt : {false, true}) {
        SCOPED_TRACE(deleteIt ? "deleted" : "stopped");
        const QString name = nameFor(deleteIt ? "Deleted" : "Stopped");
        auto service = std::make_unique<VSNetService>(QString(), kType, name, 35014);
        ServiceLog events(*service);
        service->publish();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return log.foundCount(name) == 1; }));
        if (deleteIt) {
            service.reset();
        } else {
            service->stop();
            EXPECT_TRUE(TempRoot::waitUntil([&] { return events.stopped == 1; }));
        }
        EXPECT_TRUE(TempRoot::waitUntil([&] { return log.removedCount(name) == 1; }));
    }
}

// There is nothing to compare at the end: the test passes if no callback reaches an object already
// deleted. Each of the 20 rounds lets events run one millisecond longer than the last, from 0 to
// 19, so the deletion falls into different stages.
TEST_F(BonjourTest, DeletingObjectsInTheMiddleOfTheirWorkIsSafe)
{
    for (int round = 0; round < 20; ++round) {
        auto publisher = std::make_unique<VSNetService>(QString(), kType, nameFor("Busy"), 35015);
        publisher->publish();
        // Looks for the very name being published next to it, so resolving and publishing overlap.
        auto resolver = std::make_unique<VSNetService>(DiscoveredService{nameFor("Busy"), QStringLiteral("_mendwick._tcp"),
                                                                         QStringLiteral("local"), {}});
        resolver->resolveWithTimeout(5s);
        auto browser = std::make_unique<VSNetServiceBrowser>();
        browser->searchForServicesOfType(kType);
        TempRoot::processEventsFor(std::chrono::milliseconds(round));   // at every stage of the work
        // The browser goes last, so it is still searching while the publisher withdraws its
        // service.
        resolver.reset();
        publisher.reset();
        browser.reset();
    }
    TempRoot::processEventsFor(100ms);   // outcomes still queued for the deleted objects go with them
}

// Needs no daemon, so it is a plain TEST and runs even where the others are skipped.
TEST(BonjourAbsent, WithoutAnAvahiDaemonPublishingAndBrowsingFailClearlyAndTheProgramRunsOn)
{
    // Nothing creates "no-bus" in this folder, so connecting to that address must fail.
    TempRoot root;
    QList<std::pair<const char *, QString>> buses{
        {"no system bus", QStringLiteral("unix:path=") + root.path() + QStringLiteral("/no-bus")}};
    if (!qEnvironmentVariableIsEmpty("MDWK_SESSION_BUS"))   // a live bus on which no Avahi runs
        buses.append({"a bus without Avahi", qEnvironmentVariable("MDWK_SESSION_BUS")});
    for (const auto &[what, bus] : buses) {
        SCOPED_TRACE(what);
        for (const QStringList &arguments : {QStringList{QStringLiteral("publish"), nameFor("Absent"), QStringLiteral("35011")},
                                             QStringList{QStringLiteral("browse")}}) {
            // The bus address is set in the probe's environment alone, so this test program keeps
            // its own connection to the system bus.
            ProbeProcess probe(QStringLiteral(BONJOUR_PROBE), arguments, {{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus}});
            // The probe exits with 0 only after didNotPublish or didNotSearch reached its running
            // event loop, so the status shows that the failure came as a signal and not as a
            // crash. The 1 in the expected text is kDaemonUnavailable.
            EXPECT_EQ(probe.waitForExit(), 0) << probe.output().toStdString();
            EXPECT_TRUE(probe.output().contains(QStringLiteral("failed 1: The Avahi daemon cannot be reached")))
                << probe.output().toStdString();
        }
    }
}
