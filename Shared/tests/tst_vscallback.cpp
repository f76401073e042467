/*
 * Checks that postCallback stores the info and returns at once, while the delegate is called later
 * on the main thread. Owner plays the receiving side: it holds the shared pointers that keep
 * callbacks alive and drops one when it is posted to. The second test covers receivers that cannot
 * answer or are already gone.
 */
#include "vscallback.h"

#include "temproot.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Like the console's controller: keeps its callbacks until each has been posted to, then gives
// it up.
class Owner : public QObject, public VSCallbackDelegate
{
public:
    // The first queued call erases the callback from held, yet the second still needs a live
    // object, so the queued calls must share ownership. Everything is read from the callback
    // before the erase.
    void objectDidPostCallback(VSCallback *callback) override
    {
        onMainThread &= QThread::currentThread() == QCoreApplication::instance()->thread();
        seen << callback->info();
        names << callback->name() + u'@' + callback->hostname();
        // The set is keyed by shared pointers and only a raw one comes in, hence the search; the
        // iterator is invalid after the erase, so the loop must end there.
        for (auto it = held.begin(); it != held.end(); ++it) {
            if (it->get() == callback) {
                held.erase(it);   // a second post finds it gone: harmless
                break;
            }
        }
    }
    std::set<std::shared_ptr<VSCallback>> held;
    QList<QVariantMap> seen;
    QStringList names;
    bool onMainThread = true;
};

TEST(VSCallback, APostFromAnotherThreadReturnsAtOnceAndReachesTheDelegateLater)
{
    Owner owner;
    auto callback = VSCallback::callbackWithName(QStringLiteral("vsEncodemendScanFinished"), &owner, QStringLiteral("studio-7"));
    owner.held.insert(callback);
    std::weak_ptr<VSCallback> watch = callback;
    callback.reset();

    // The main thread is busy (it waits here) while the agent's connection thread posts.
    std::promise<void> posted;
    std::thread connection([&] {
        watch.lock()->postCallback({{QStringLiteral("output"), QStringLiteral("first")}});
        watch.lock()->postCallback({{QStringLiteral("output"), QStringLiteral("second")}});
        posted.set_value();
    });
    // This wait runs no events, so a post that needed the main thread to answer would not be ready
    // in time.
    EXPECT_EQ(posted.get_future().wait_for(10s), std::future_status::ready);
    connection.join();
    EXPECT_TRUE(owner.seen.isEmpty()) << "nothing runs until the main thread is free";

    EXPECT_TRUE(TempRoot::waitUntil([&] { return owner.seen.size() == 2; }));
    const QVariantMap second{{QStringLiteral("output"), QStringLiteral("second")}};
    // The info is read at delivery, when the second post has already replaced the first.
    EXPECT_EQ(owner.seen, (QList<QVariantMap>{second, second})) << "both calls see the newer info";
    EXPECT_EQ(owner.names.first(), QStringLiteral("vsEncodemendScanFinished@studio-7"));
    EXPECT_TRUE(owner.onMainThread);
    EXPECT_TRUE(owner.held.empty());
    EXPECT_TRUE(watch.expired()) << "given up twice, gone once";
}

TEST(VSCallback, WithoutAnAnsweringDelegateAPostOnlyStoresTheInfo)
{
    QObject plain;
    auto notAnswering = VSCallback::callbackWithName(QStringLiteral("job"), &plain);
    notAnswering->postCallback({{QStringLiteral("k"), 1}});
    EXPECT_EQ(notAnswering->info().value(QStringLiteral("k")).toInt(), 1);
    EXPECT_TRUE(notAnswering->hostname().isEmpty());

    auto owner = std::make_unique<Owner>();
    auto orphaned = VSCallback::callbackWithName(QStringLiteral("job"), owner.get(), QStringLiteral("h"));
    orphaned->postCallback({{QStringLiteral("k"), 2}});
    owner.reset();   // the delegate goes before the queued call runs
    TempRoot::processEventsFor(50ms);
    // The callback follows its delegate's lifetime: the pointer reads null after the delete, and
    // the queued call has nothing to reach.
    EXPECT_EQ(orphaned->delegate(), nullptr);
    EXPECT_EQ(orphaned->info().value(QStringLiteral("k")).toInt(), 2);
}

} // namespace
