// Bonjour publication of the listening port, on every interface or on the chosen one.
#include "appcontroller.h"

#include "netserviceerror.h"
#include "systemconsole.h"
#include "systemfacts.h"
#include "vsexception.h"
#include "vslog.h"
#include "vsnetservice.h"

#include <QTimer>

using namespace std::chrono_literals;

namespace {
constexpr int kStandInPort = 35011;
}

int AppController::publishedPort(int listenPort)
{
    return listenPort >= 1025 && listenPort <= 65535 ? listenPort : kStandInPort;
}

QVariantMap AppController::publicationEntries(const QString &model, const QString &address, const QString &name)
{
    QVariantMap entries;
    if (!model.isEmpty())
        entries.insert(QLatin1String(VSMDWKServerProtocol::kTXTModel), model);
    if (!address.isEmpty())
        entries.insert(QLatin1String(VSMDWKServerProtocol::kTXTAddress), address);
    if (!name.isEmpty())
        entries.insert(QLatin1String(VSMDWKServerProtocol::kTXTName), name);
    return entries;
}

void AppController::publishService()
{
    const int port = publishedPort(m_listenPortNumber);
    const QVariantMap entries = publicationEntries(SystemFacts::machineModel(), listenIPAddress(), pdoName());
    const QString interfaceName = listenBSDName();
    // The service object lives on the main thread, whose event loop carries its outcome.
    m_mainThread->postAndWait([this, port, entries, interfaceName] {
        delete m_netService.data();
        if (interfaceName.isEmpty())
            VSLog::appendLog(QStringLiteral("Broadcasting on any interface."));
        else
            VSLog::appendLog(QStringLiteral("Broadcasting on interface %@."), interfaceName);
        auto *service = new VSNetService(QString(), QLatin1String(VSMDWKServerProtocol::kServiceType), QString(), port, this);
        service->setInterfaceName(interfaceName);
        if (!entries.isEmpty())
            service->setTXTRecordData(VSNetService::dataFromTXTRecordDictionary(entries));
        connect(service, &VSNetService::didPublish, this, [this] { m_publicationFailureReported = false; });
        connect(service, &VSNetService::didNotPublish, this, [this, service](const Failure &why) {
            if (service == m_netService)
                netServiceDidNotPublish(why);
        });
        m_netService = service;
        if (interfaceName.isEmpty())
            VSLog::appendLog(QStringLiteral("Publishing..."));
        service->publish();
    });
}

void AppController::withdrawPublication()
{
    m_mainThread->postAndWait([this] {
        delete m_netService.data();   // withdraws what it published
    });
}

void AppController::netServiceDidNotPublish(const Failure &why)
{
    try {
        // A publication on one interface has no failure notice: an unknown interface or a
        // refusal leaves the agent reachable by address and port only.
        if (!m_netService || !m_netService->interfaceName().isEmpty())
            return;
        if (why.code == NetServiceError::kDaemonUnavailable) {
            // Without the DNS-SD daemon a restart would only cut the consoles connected by address
            // every 10 s; the publication alone is tried again until the daemon answers.
            if (!m_publicationFailureReported)
                writeToSystemConsole(formatTextOf(QStringLiteral("Failed to publish: %@"), why.what));
            m_publicationFailureReported = true;
            QTimer::singleShot(10s, m_netService.data(), [service = m_netService] {
                if (service)
                    service->publish();
            });
            return;
        }
        const QString text = QStringLiteral("Failed to publish. Retrying in 10 seconds...");
        updateStatus(text);
        writeToSystemConsole(formatTextOf(QStringLiteral("Failed to publish: %@"), why.what));
        reconnectWithTimeInterval(10.0);
    } catch (const std::exception &e) {
        logUnderTimeOutRule(e, "-[AppController netService:didNotPublish:]");
    }
}
