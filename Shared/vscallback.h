#pragma once

#include "synchronized.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class VSCallback;

/// What the delegate of a callback answers; the delegate is a QObject that also derives from
/// this class. Called on the delegate's thread (the main thread), with the callback kept alive
/// for the call.
class VSCallbackDelegate
{
public:
    virtual ~VSCallbackDelegate() = default;
    virtual void objectDidPostCallback(VSCallback *callback) = 0;
};

/// A named callback that a console hands an agent: the agent posts a dictionary of results to
/// it, the callback keeps the dictionary and tells its delegate on the delegate's thread.
///
/// Held by shared pointers: whoever needs the callback holds one, and giving it up twice (two
/// posts before the delegate has run, each giving the callback up) is harmless. The name, host
/// name and delegate are fixed when it is made; the info is one value replaced whole under its
/// lock, so a reader on any thread gets a whole dictionary.
class VSCallback final : public std::enable_shared_from_this<VSCallback>
{
public:
    static std::shared_ptr<VSCallback> callbackWithName(const QString &name, QObject *delegate, const QString &hostname);
    static std::shared_ptr<VSCallback> callbackWithName(const QString &name, QObject *delegate);

    /// One-way: stores `info` and returns at once; when the delegate answers
    /// objectDidPostCallback, that call is queued to the delegate's thread. Any thread. A second
    /// post before the delegate has run replaces the info, so the delegate sees the newer one twice.
    void postCallback(const QVariantMap &info);

    QString name() const { return m_name; }
    QString hostname() const { return m_hostname; }
    /// The info last posted.
    QVariantMap info() const { return m_info.snapshot(); }
    /// Not owned; a delegate that goes first is simply not called.
    QObject *delegate() const { return m_delegate.data(); }

private:
    VSCallback(QString name, QObject *delegate, QString hostname);

    const QString m_name;
    const QString m_hostname;
    const QPointer<QObject> m_delegate;
    Synchronized<QVariantMap> m_info;
};
