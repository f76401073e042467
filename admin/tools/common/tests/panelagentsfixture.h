#pragma once

// Real agents for the panels' roads: workstations of their own (each its own folder, session bus
// and host name), connected to a console core, with the panels' services over it. Needs
// AGENT_PROGRAM, dbus-daemon and root (a UTS namespace per workstation for its host name).
#include "consolefixture.h"
#include "panelservices.h"
#include "standinbundle.h"
#include "temproot.h"
#include "testadministrator.h"
#include "workstation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

class PanelAgentsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Workstation::dbusDaemon().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed: each workstation needs a session bus of its own";
        if (::geteuid() != 0)
            GTEST_SKIP() << "each workstation needs a host name of its own, which takes root (a UTS namespace)";
    }

    /// Starts `count` workstations "edit-1", "edit-2", ...; `prepare` fills each one's folder
    /// before its agent starts and returns further environment for it. Returns once the console
    /// has each one's configuration.
    void start(int count, const std::function<QMap<QString, QString>(const QString &folder, int index)> &prepare)
    {
        launch(count, prepare);
        for (const ServicePtr &client : clients)
            ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    }

    /// As start(), but returns as soon as the console has been given the workstations (by
    /// address), as a console that has just started: their connections and configurations (and
    /// with them their host names) are still on their way.
    void launch(int count, const std::function<QMap<QString, QString>(const QString &folder, int index)> &prepare)
    {
        for (int i = 0; i < count; ++i) {
            Workstation::Setup setup;
            setup.hostName = QStringLiteral("edit-%1").arg(i + 1);
            setup.prepare = [&prepare, i](const QString &folder) { return prepare(folder, i); };
            stations.push_back(std::make_unique<Workstation>(Workstation::dbusDaemon(), setup));
            ASSERT_NE(stations.back()->port(), 0) << stations.back()->output().toStdString();
            clients.append(f.core->addManualConnection(QStringLiteral("Station %1").arg(i + 1), QStringLiteral("127.0.0.1"),
                                                       stations.back()->port()));
        }
    }

    /// Every credentials request is answered with the test administrator of scripts/services.
    /// False (and the test fails, it does not skip) without one: scripts/test always makes one.
    [[nodiscard]] bool authorizeAsTestAdministrator()
    {
        const auto users = TestUsers::fromEnvironment();
        if (!users) {
            ADD_FAILURE() << "no test users: run under scripts/services (scripts/services.d/40-test-users.sh)";
            return false;
        }
        f.core->setCredentialsProvider(std::make_shared<TestAdministrator>(*users));
        return true;
    }

    /// The host name the console knows workstation `index` by.
    QString hostOf(int index) const { return clients.at(index)->state().hostName; }

    ConsoleFixture f{ConsoleFixture::options(3, {{QStringLiteral("VSMinMDWKVersion"), 0}})};
    CorePanelServices services{*f.core};
    std::vector<std::unique_ptr<Workstation>> stations;
    QList<ServicePtr> clients;
    std::vector<std::unique_ptr<StandInBundle>> tools;
};
