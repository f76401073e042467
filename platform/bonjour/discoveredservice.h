#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

/// Where a browser saw a service: Avahi reports it once per interface and IP protocol.
struct ServiceInstance
{
    int interfaceIndex = 0;
    QString interfaceName;
    bool ipv6 = false;

    friend bool operator==(const ServiceInstance &, const ServiceInstance &) = default;
};

/// A service a browser found: one per name, type and domain, however many interfaces and
/// protocols it was seen on. Give it to VSNetService to resolve it.
struct DiscoveredService
{
    QString name;
    QString type;                        // as Avahi reports it, "_mendwick._tcp"
    QString domain;                      // "local"
    QList<ServiceInstance> instances;    // where it has been seen so far

    friend bool operator==(const DiscoveredService &, const DiscoveredService &) = default;
};

Q_DECLARE_METATYPE(DiscoveredService)
