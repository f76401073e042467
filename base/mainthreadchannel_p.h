#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

class QTimer;

class MainThreadChannel;

// Lives on the context's thread and goes with the context: the channel's queue is drained here.
// The hand-off itself (postTo the pump) carries nothing but the wake-up, and a wake-up still
// queued goes with the pump. When the context goes without closing the channel first, the
// pump's end closes it.
class ChannelPump final : public QObject
{
    Q_OBJECT
public:
    explicit ChannelPump(QObject *context);
    ~ChannelPump() override;
    void drain();
    void attach(const std::weak_ptr<MainThreadChannel> &channel) { m_channel = channel; }   // before any post
    void forget() { m_channel.reset(); }   // main thread
    /// Main thread: runs `work` once `delay` has passed. Every delayed work shares one timer,
    /// armed for the earliest, so that many of them cost the thread's timers nothing.
    void runAfter(std::chrono::milliseconds delay, std::function<void()> work);

private:
    using Clock = std::chrono::steady_clock;
    void runDue();
    void arm();

    std::weak_ptr<MainThreadChannel> m_channel;
    std::multimap<Clock::time_point, std::function<void()>> m_delayed;   // equal times in order
    QTimer *m_timer = nullptr;
};
