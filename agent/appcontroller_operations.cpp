// The frame every remote operation runs in, and the operations of the agent's life cycle.
#include "appcontroller.h"

#include "check.h"
#include "namedexception.h"
#include "vsexception.h"

#include <stdexcept>

// Registers remote operations and decides what happens when one of them throws. addOperation()
// looks the selector up in the protocol table and wraps the body, so that a call from a console
// passes through runInFrame() with the flags of that table entry. Methods that the agent also
// calls by itself use underTimeOutRule() instead, which logs and, after a timeout, reconnects in
// the same way.
void AppController::addOperation(const QByteArray &selector, OperationBody body)
{
    const auto entry = VSMDWKServerProtocol::operation(selector);
    VS_CHECK(entry.has_value(), return);   // the agent serves the operations of the protocol only
    // Built once and kept in the closure for the log; "ping" becomes "-[AppController ping]".
    const QByteArray method = "-[AppController " + selector + ']';
    m_root->add(selector,
                [this, operation = *entry, method, body = std::move(body)](const QVariantList &arguments) {
                    return runInFrame(operation, method, body, arguments);
                },
                entry->oneWay ? RemoteObject::Call::OneWay : RemoteObject::Call::TwoWay);
}

QVariant AppController::runInFrame(const VSMDWKServerProtocol::Operation &operation, const QByteArray &method,
                                   const OperationBody &body, const QVariantList &arguments)
{
    using namespace VSMDWKServerProtocol;
    // Done before the body runs, so a cancellation left from earlier work does not stop this
    // operation. It applies to operations without a frame too.
    if (operation.frame & ClearsCancel)
        m_processingCancelled = false;
    // With neither flag set, an exception from the body goes on to the caller.
    if (!(operation.frame & (TimeOutRule | LogsOnly)))
        return body(arguments);

    auto caught = [&](const std::exception &e) -> QVariant {
        VSException::logException(e, method.constData());
        // An operation marked LogsOnly stops at the log line; only TimeOutRule may cut the
        // connection, and not while quitting.
        if ((operation.frame & TimeOutRule) && VSException::didTimeout(e) && !m_isQuitting)
            reconnectWithTimeInterval(5.0);
        // An operation that answers a flag reports failure as false; the others answer an empty
        // value.
        return operation.answersFlag ? QVariant(false) : QVariant();
    };
    try {
        return body(arguments);
    } catch (const std::exception &e) {
        return caught(e);
    } catch (...) {
        return caught(std::runtime_error("unknown exception"));
    }
}

void AppController::logUnderTimeOutRule(const std::exception &e, const char *method)
{
    VSException::logException(e, method);
    if (VSException::didTimeout(e) && !m_isQuitting)
        reconnectWithTimeInterval(5.0);
}

// Catches std::exception only; anything else thrown passes through, whereas runInFrame() also
// turns that into a logged error.
void AppController::underTimeOutRule(const char *method, const std::function<void()> &body)
{
    try {
        body();
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, method);
    }
}

void AppController::addCoreOperations()
{
    addOperation("ping", [](const QVariantList &) { return QVariant(); });
    addOperation("cancelProcessing", [this](const QVariantList &) {
        cancelProcessing();
        return QVariant();
    });
    addOperation("relaunch", [this](const QVariantList &) {
        relaunch();
        return QVariant();
    });
    addOperation("disconnect", [this](const QVariantList &) {
        disconnect();
        return QVariant();
    });
}
