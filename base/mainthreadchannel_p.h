#pragma once

#include <QObject>

#include <memory>

class MainThreadChannel;

// Lives on the context's thread and goes with the context: the channel's queue is drained here.
// Queued to by name, so the hand-off itself carries nothing but the wake-up. When the context
// goes without closing the channel first, the pump's end closes it.
class ChannelPump final : public QObject
{
    Q_OBJECT
public:
    explicit ChannelPump(QObject *context);
    ~ChannelPump() override;
    Q_INVOKABLE void drain();
    void attach(const std::weak_ptr<MainThreadChannel> &channel) { m_channel = channel; }   // before any post
    void forget() { m_channel.reset(); }   // main thread

private:
    std::weak_ptr<MainThreadChannel> m_channel;
};
