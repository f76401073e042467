#pragma once

#include <QObject>

class ConsoleChannel;

// Lives on the main thread as a child of the channel's context: the channel's queue is drained
// here. Queued to by name, so the hand-off itself carries nothing but the wake-up.
class ChannelPump final : public QObject
{
    Q_OBJECT
public:
    ChannelPump(ConsoleChannel *channel, QObject *parent) : QObject(parent), m_channel(channel) {}
    Q_INVOKABLE void drain();
    void forget() { m_channel = nullptr; }   // main thread

private:
    ConsoleChannel *m_channel;   // not owned; cleared by the channel before it goes
};
