#pragma once

// Real agents for the panels' roads: workstations of their own (each its own folder, session bus
// and host name), connected to a console core, with the panels' services over it. Needs
// AGENT_PROGRAM, dbus-daemon and root (a UTS namespace per workstation for its host name); CI
// has them all, so there a missing one fails the test instead of skipping it.
#include "ciskip.h"
#include "consolefixture.h"
#include "filechooser.h"
#include "hostprompt.h"
#include "panelcontext.h"
#include "panelservices.h"
#include "progresssheet.h"
#include "recordingalerts.h"
#include "servicemenu.h"
#include "standinbundle.h"
#include "temproot.h"
#include "testusers.h"
#include "workstation.h"

#include <QDir>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

/// The window's side for a panel driven against real agents (a GUI test program): the console
/// core's services and defaults, recorded alerts (answered as `alerts` is told), a folder
/// chooser that answers with the home folder's Movies, and the client menu of the core's
/// workstations as they were when the context was made.
class AgentsPanelContext final : public PanelContext
{
public:
    AgentsPanelContext(AdminCore &core, PanelServices &services) : m_core(core), m_services(services)
    {
        m_menu.model()->setClients(services.allRows());
    }
    PanelServices &services() override { return m_services; }
    ConsoleDefaults &defaults() override { return m_core.defaults(); }
    QWidget *window() override { return &m_window; }
    Alerts &alerts() override { return recordedAlerts; }
    FileChooser &fileChooser() override { return m_chooser; }
    ProgressSheet &progressSheet() override { return m_progress; }
    QString friendlyServiceName(const QString &hostname) override { return AdminCore::friendlyServiceName(hostname); }
    QMenu *serviceMenu() override { return m_menu.menu(); }
    QAbstractItemModel *serviceMenuModel() override { return m_menu.model(); }
    void setSelectorForServiceMenu(std::function<void(quint64)> action) override { m_menu.setSelector(std::move(action)); }

    RecordingAlerts recordedAlerts;

private:
    struct Chooser final : FileChooser
    {
        void chooseToOpen(const Request &, QObject *, std::function<void(const QStringList &)> chosen) override
        {
            chosen({QDir::homePath() + QStringLiteral("/Movies")});
        }
        void chooseToSave(const Request &, QObject *, std::function<void(const QString &)> chosen) override { chosen({}); }
    };
    AdminCore &m_core;
    PanelServices &m_services;
    QWidget m_window;
    Chooser m_chooser;
    ProgressSheet m_progress{[] {}, &m_window};
    ServiceMenu m_menu;
};

class PanelAgentsFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Workstation::dbusDaemon().isEmpty())
            MDWK_SKIP_OUTSIDE_CI("dbus-daemon is not installed: each workstation needs a session bus of its own");
        if (::geteuid() != 0)
            MDWK_SKIP_OUTSIDE_CI("each workstation needs a host name of its own, which takes root (a UTS namespace)");
    }

    /// Starts `count` workstations "edit-1", "edit-2", ... and connects the console to each;
    /// `prepare(folder, index)` fills each one's folder before its agent starts (its tools, its
    /// preferences) and may answer further environment for it (a QMap), or nothing. Returns once
    /// the console has each one's configuration.
    template <typename Prepare>
    void start(int count, Prepare &&prepare)
    {
        launch(count, std::forward<Prepare>(prepare));
        for (const ServicePtr &client : clients)
            ASSERT_TRUE(ConsoleFixture::waitConfigured(client));
    }

    /// As start(), but returns as soon as the console has been given the workstations (by
    /// address), as a console that has just started: their connections and configurations (and
    /// with them their host names) are still on their way.
    template <typename Prepare>
    void launch(int count, Prepare &&prepare)
    {
        for (int i = 0; i < count; ++i) {
            Workstation::Setup setup;
            setup.hostName = QStringLiteral("edit-%1").arg(i + 1);
            setup.prepare = [&prepare, i](const QString &folder) {
                if constexpr (std::is_void_v<std::invoke_result_t<Prepare &, const QString &, int>>) {
                    prepare(folder, i);
                    return QMap<QString, QString>();
                } else {
                    return QMap<QString, QString>(prepare(folder, i));
                }
            };
            stations.push_back(std::make_unique<Workstation>(Workstation::dbusDaemon(), setup));
            ASSERT_NE(stations.back()->port(), 0) << stations.back()->output().toStdString();
            clients.append(f.core->addManualConnection(QStringLiteral("Station %1").arg(i + 1), QStringLiteral("127.0.0.1"),
                                                       stations.back()->port()));
        }
    }

    /// A stand-in tool in a workstation folder's local Applications, kept in `tools` (in the
    /// order made).
    StandInBundle &tool(const QString &folder, const QString &identifier, const QString &name = QString())
    {
        return *tools.emplace_back(std::make_unique<StandInBundle>(folder + QStringLiteral("/local/Applications"), identifier, name));
    }

    /// Selects workstations `indexes` in the client list (none: every one counts as selected).
    void select(const QList<int> &indexes)
    {
        QList<AdminCore::OutlineItem> rows;
        for (const int index : indexes)
            rows.append(clients.at(index));
        f.core->setOutlineSelection(rows);
    }

    /// The window's side for a panel (GUI test programs only), made at the first call.
    AgentsPanelContext &context()
    {
        if (!m_context)
            m_context = std::make_unique<AgentsPanelContext>(*f.core, services);
        return *m_context;
    }

    /// One refresh of a panel's controller (its refresh(), as the window's timer starts it), to
    /// its refreshed() and until it is no longer busy.
    template <typename Controller>
    static void refreshed(Controller &controller)
    {
        bool done = false;
        const auto connection = QObject::connect(&controller, &Controller::refreshed, [&] { done = true; });
        controller.refresh();
        ASSERT_TRUE(TempRoot::waitUntil([&] { return done && !controller.isBusy(); }));
        QObject::disconnect(connection);
    }

    /// The host name the console knows workstation `index` by.
    QString hostOf(int index) const { return clients.at(index)->state().hostName; }

    /// The credentials sheet answered as the administrator of scripts/services would: with
    /// `users`' administrator and its password for every workstation started so far.
    HostPrompt &administrator(const TestUsers &users)
    {
        prompt = std::make_unique<HostPrompt>(AdminCoreParts::credentials(*f.core), users.admin);
        for (int i = 0; i < clients.size(); ++i)
            prompt->passwords.insert(hostOf(i), users.adminPassword);
        return *prompt;
    }

    ConsoleFixture f{ConsoleFixture::options(3, {{QStringLiteral("VSMinMDWKVersion"), 0}})};
    CorePanelServices services{*f.core};
    std::vector<std::unique_ptr<Workstation>> stations;
    QList<ServicePtr> clients;
    std::vector<std::unique_ptr<StandInBundle>> tools;
    std::unique_ptr<HostPrompt> prompt;

private:
    std::unique_ptr<AgentsPanelContext> m_context;
};
