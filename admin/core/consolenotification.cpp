#include "consolenotification.h"

#include "mainthreadchannel.h"

ConsoleNotificationCenter::ConsoleNotificationCenter(std::shared_ptr<MainThreadChannel> channel)
    : m_channel(std::move(channel))
{}

void ConsoleNotificationCenter::setSink(std::function<void(const ConsoleNotification &)> sink)
{
    m_sink = sink ? std::make_shared<std::function<void(const ConsoleNotification &)>>(std::move(sink)) : nullptr;
}

bool ConsoleNotificationCenter::post(ConsoleNotification notification, bool wait)
{
    // The sink is read on the main thread when the notification is delivered, so a sink set
    // after the post (at start-up) still gets it.
    auto deliver = [weak = weak_from_this(), notification = std::move(notification)] {
        const auto self = weak.lock();
        if (self && self->m_sink)
            (*self->m_sink)(notification);
    };
    return wait ? m_channel->postAndWait(std::move(deliver)) : m_channel->post(std::move(deliver));
}
