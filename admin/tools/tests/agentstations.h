#pragma once

// Workstations with the agent program for the panels' roads: each in a folder, a session bus and
// a host name of its own, connected to one console core, with the panels' services over it.
#include "consolefixture.h"
#include "panelservices.h"
#include "standinbundle.h"
#include "workstation.h"

#include <gtest/gtest.h>

#include <unistd.h>

class AgentStations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Workstation::dbusDaemon().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed: each workstation needs a session bus of its own";
        // The panels tell workstations apart by their host names.
        if (::geteuid() != 0)
            GTEST_SKIP() << "each workstation needs a host name of its own, which takes root (a UTS namespace)";
    }

    /// Starts `count` workstations "edit-1", "edit-2", ...; `prepare` puts their tools in place.
    void start(int count, const std::function<void(const QString &folder, int index)> &prepare)
    {
        for (int i = 0; i < count; ++i) {
            Workstation::Setup setup;
            setup.hostName = QStringLiteral("edit-%1").arg(i + 1);
            setup.prepare = [&prepare, i](const QString &folder) {
                prepare(folder, i);
                return QMap<QString, QString>();
            };
            stations.push_back(std::make_unique<Workstation>(Workstation::dbusDaemon(), setup));
            ASSERT_NE(stations.back()->port(), 0) << stations.back()->output().toStdString();
            clients.append(f.core->addManualConnection(QStringLiteral("Station %1").arg(i + 1), QStringLiteral("127.0.0.1"),
                                                       stations.back()->port()));
        }
        for (const ServicePtr &client : clients)
            ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    }

    /// A stand-in tool in the workstation folder's local Applications.
    StandInBundle &tool(const QString &folder, const QString &identifier)
    {
        return *tools.emplace_back(std::make_unique<StandInBundle>(folder + QStringLiteral("/local/Applications"), identifier));
    }

    ConsoleFixture f{ConsoleFixture::options(2, {{QStringLiteral("VSMinMDWKVersion"), 0}})};
    CorePanelServices services{*f.core};
    std::vector<std::unique_ptr<Workstation>> stations;
    QList<ServicePtr> clients;
    std::vector<std::unique_ptr<StandInBundle>> tools;
};
