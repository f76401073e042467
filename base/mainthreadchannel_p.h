#pragma once

#include <QObject>

#include <memory>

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

private:
    std::weak_ptr<MainThreadChannel> m_channel;
};
