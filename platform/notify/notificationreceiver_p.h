#pragma once

#include "distributednotifications.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>

/// One observer: lives on its context's thread and goes with the context, receives the bus
/// signal filtered by name, decodes the user info and calls the handler. Removing the observer
/// sets `removed` and deletes it later on its own thread.
class NotificationReceiver final : public QObject
{
    Q_OBJECT
public:
    NotificationReceiver(DistributedNotifications::ObserverId id, QString name,
                         DistributedNotifications::Handler handler);
    ~NotificationReceiver() override;

    DistributedNotifications::ObserverId id() const { return m_id; }
    const QString &name() const { return m_name; }
    std::atomic<bool> removed{false};

public Q_SLOTS:
    void deliver(const QString &name, const QByteArray &userInfo);

private:
    const DistributedNotifications::ObserverId m_id;
    const QString m_name;
    const DistributedNotifications::Handler m_handler;
};
