#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

/// Environment variables set for a test and the children it starts; the values from before come
/// back (or the variables go) when the object goes.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    /// One variable for the scope, as raw bytes; a null value unsets it.
    ScopedEnvironment(const char *name, const QByteArray &value) { setBytes(name, value); }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }

    void set(const char *name, const QString &value) { setBytes(name, QFile::encodeName(value)); }
    void unset(const char *name) { setBytes(name, QByteArray()); }

private:
    void setBytes(const char *name, const QByteArray &value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qgetenv(name));
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QMap<QByteArray, QByteArray> m_saved;
};
