/*
 * Counts password attempts per peer in a sliding window, and turns a console's encrypted password
 * bytes into text. reserve() books an attempt as a failure before its outcome is known;
 * succeeded() clears it, and an attempt that is never reported stays counted until the window has
 * passed. The limiter's state is one map under one mutex, while decrypt() shares nothing with it.
 */
#include "passwordchecks.h"

#include "vsencryption.h"
#include "vslog.h"

#include <QStringDecoder>

PasswordCheckLimiter::PasswordCheckLimiter(PasswordCheckRules rules, RefusalLog log)
    : m_rules(rules),
      m_log(log ? std::move(log) : [](const QString &peer, int failures, std::chrono::seconds window) {
          VSLog::appendLog(QStringLiteral("Refusing password checks from %@ for a while: %d failures within %d seconds"),
                           peer, failures, int(window.count()));
      })
{
}

bool PasswordCheckLimiter::reserve(const QString &peer, Clock::time_point now)
{
    int refusedAfter = 0;   // failures of a stretch of refusals that begins now; 0: none begins
    {
        std::scoped_lock lock(m_mutex);
        // Pruning comes first: the count below then covers failures within the window alone, and
        // the reference taken next cannot be lost to an erase.
        pruneLocked(now);
        Failures &failures = m_failures[peer];
        // With 5 allowed, the fifth call still stores its time and passes; the sixth finds 5 times
        // and is refused. A refusal adds no time, so asking again does not lengthen the wait.
        if (int(failures.times.size()) < m_rules.failuresAllowed) {
            failures.times.push_back(now);
            return true;
        }
        if (!failures.refusalLogged) {
            failures.refusalLogged = true;
            refusedAfter = int(failures.times.size());
        }
    }
    // Outside the lock: a short log line waits for the disk, and the other peers' checks must not.
    if (refusedAfter > 0)
        m_log(peer, refusedAfter, std::chrono::duration_cast<std::chrono::seconds>(m_rules.window));
    return false;
}

void PasswordCheckLimiter::succeeded(const QString &peer)
{
    std::scoped_lock lock(m_mutex);
    m_failures.remove(peer);
}

void PasswordCheckLimiter::pruneLocked(Clock::time_point now)
{
    for (auto it = m_failures.begin(); it != m_failures.end();) {
        auto &times = it->times;
        // Times are appended in order, so the scan can stop at the first one still inside; one
        // exactly as old as the window is dropped.
        while (!times.empty() && now - times.front() >= m_rules.window)
            times.pop_front();
        if (int(times.size()) < m_rules.failuresAllowed)
            it->refusalLogged = false;   // a later stretch of refusals is logged again
        if (times.empty())
            it = m_failures.erase(it);
        else
            ++it;
    }
}

QString ConsolePassword::decrypt(const QVariant &encrypted)
{
    if (encrypted.typeId() != QMetaType::QByteArray)
        return QString();
    const QByteArray bytes = encrypted.toByteArray();
    if (bytes.isEmpty())
        return QString();
    const QString passphrase = VSEncryption::transportPassphrase();
    if (passphrase.isNull())
        return QString();   // unreadable settings (logged): no password, so the rights are refused
    const QByteArray plain = VSEncryption::AESDecryptData(bytes, passphrase);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(plain);
    // Bytes that are not valid UTF-8 give no password at all, rather than a text with replacement
    // characters.
    return decoder.hasError() ? QString() : text.trimmed();
}
