#pragma once

#include "admincore.h"
#include "fakepanelservices.h"
#include "filechooser.h"
#include "panelcontext.h"
#include "progresssheet.h"
#include "recordingalerts.h"
#include "servicemenu.h"
#include "temproot.h"

#include <QDir>
#include <QMenu>
#include <QWidget>

/// The window's side for a panel or sheet under test: a core without clients, recorded
/// alerts, and a folder chooser that answers with a folder in the home folder.
class TestContext final : public PanelContext
{
public:
    AdminCore &core() { return m_core; }
    PanelServices &services() override { return m_services; }
    ConsoleDefaults &defaults() override { return m_core.defaults(); }
    FakePanelServices &fake() { return m_services; }
    TempRoot &root() { return m_root; }
    QWidget *window() override { return &m_window; }
    Alerts &alerts() override { return m_alerts; }
    RecordingAlerts &recordedAlerts() { return m_alerts; }
    FileChooser &fileChooser() override { return m_chooser; }
    ProgressSheet &progressSheet() override { return m_progress; }
    QString friendlyServiceName(const QString &hostname) override { return AdminCore::friendlyServiceName(hostname); }
    /// The client menu, as the window's: fill it with clientMenu().model()->setClients().
    ServiceMenu &clientMenu() { return m_menu; }
    QMenu *serviceMenu() override { return m_menu.menu(); }
    QAbstractItemModel *serviceMenuModel() override { return m_menu.model(); }
    void setSelectorForServiceMenu(std::function<void(quint64)> action) override { m_menu.setSelector(std::move(action)); }

private:
    struct Chooser final : FileChooser
    {
        void chooseToOpen(const Request &, QObject *, std::function<void(const QStringList &)> chosen) override
        {
            chosen({QDir::homePath() + QStringLiteral("/Movies")});
        }
        void chooseToSave(const Request &, QObject *, std::function<void(const QString &)> chosen) override { chosen({}); }
    };
    TempRoot m_root;   // first: the core's defaults live in its home folder
    AdminCore m_core;
    FakePanelServices m_services;
    QWidget m_window;
    RecordingAlerts m_alerts;
    Chooser m_chooser;
    ProgressSheet m_progress{[] {}, &m_window};
    ServiceMenu m_menu;
};
