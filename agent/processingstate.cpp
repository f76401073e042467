/*
 * Runs fan-outs one after another. The hold and the processing flag are separate because the flag
 * falls with the last worker, while the requesting thread still has results to read before end().
 */
#include "processingstate.h"

void ProcessingState::begin()
{
    // Another fan-out may take it between the wait and the step that holds it: then it waits again.
    for (;;) {
        m_fan.wait([](const Fan &fan) { return !fan.held; });
        const bool taken = m_fan.withLock([](Fan &fan) {
            if (fan.held)
                return false;
            fan.held = true;
            // Set before any worker is counted, so a fan-out without workers needs one decrement()
            // too, or waitWhileProcessing() would not return.
            fan.processing = true;
            return true;
        });
        if (taken)
            return;
    }
}

void ProcessingState::end()
{
    m_fan.withLock([](Fan &fan) { fan.held = false; });
}

void ProcessingState::increment()
{
    m_fan.withLock([](Fan &fan) { ++fan.count; });
}

void ProcessingState::decrement()
{
    m_fan.withLock([](Fan &fan) {
        // One decrement() too many gives -1, which is put back to 0 so that the next count starts
        // right.
        if (--fan.count < 1) {
            fan.processing = false;
            fan.count = 0;
        }
    });
}

void ProcessingState::waitWhileProcessing()
{
    m_fan.wait([](const Fan &fan) { return !fan.processing; });
}

void ProcessingState::resetResults()
{
    m_results.withLock([](QVariantMap &results) { results = QVariantMap(); });
}

void ProcessingState::setResult(const QString &key, const QVariant &value)
{
    if (key.isEmpty() || !value.isValid())
        return;
    m_results.withLock([&](QVariantMap &results) { results.insert(key, value); });
}
