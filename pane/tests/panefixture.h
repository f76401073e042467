#pragma once

#include "clientpaths.h"
#include "distributednotifications.h"
#include "panecontroller.h"
#include "propertylist.h"
#include "scopedenvironment.h"
#include "temproot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include <sys/stat.h>

/// The jobs a test loads keep their launch state in the test's root and run under our
/// supervisor, never as systemd units of the machine.
inline void keepLaunchStateIn(const TempRoot &root, ScopedEnvironment &environment)
{
    const QString runtime = root.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    environment.set("XDG_RUNTIME_DIR", runtime);
    environment.set("MDWK_LAUNCH_BACKEND", QStringLiteral("direct"));
}

/// What the pane asks of its window, answered by the test: alerts are recorded, and the
/// administrator prompt answers as the test says (nothing: cancelled).
class RecordingUserInterface final : public PaneUserInterface
{
public:
    void showAlert(const QString &messageText, const QString &informativeText) override
    {
        alerts << messageText + QStringLiteral(" / ") + informativeText;
        if (alertsThrow)
            throw std::runtime_error("the window failed");
        if (alertsThrowOther)
            throw messageText;
    }
    std::optional<VSAuthorization::Credentials> askForAdministrator() override
    {
        ++prompts;
        return credentials;
    }

    QStringList alerts;
    bool alertsThrow = false;        // a fault of the window, unexpected
    bool alertsThrowOther = false;   // the same, a value that is no standard exception
    int prompts = 0;
    std::optional<VSAuthorization::Credentials> credentials;
};

/// A workstation in a TempRoot for the pane: the client bundle (with the agent's executable, or
/// a stand-in for it), the preference files, the notifications the pane posts, and the pane's
/// controller with a recording window.
class PaneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run under scripts/services";
    }

    void TearDown() override
    {
        controller.reset();
        for (const DistributedNotifications::ObserverId id : m_observers)
            DistributedNotifications::removeObserver(id);
    }

    QString bundle() const
    {
        return root.localRoot() + QStringLiteral("/Library/PreferencePanes/Mendwick Network Client.prefPane/");
    }
    QString bundledAgent() const { return bundle() + ClientPaths::kExecutableInBundle; }

    /// The client bundle's information file, and its executable: a link to `agent`.
    void writeBundle(const QString &agent, const QString &version = QStringLiteral("1234"))
    {
        const QVariantMap info{{QStringLiteral("CFBundleIdentifier"), ClientPaths::kBundleIdentifier},
                               {QStringLiteral("CFBundleExecutable"), QStringLiteral("MDWKNetClient")},
                               {QStringLiteral("CFBundleVersion"), version},
                               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2.3")}};
        ASSERT_TRUE(PropertyList::writeFile(bundle() + QStringLiteral("Contents/Info.plist"), info).ok());
        QDir().mkpath(QFileInfo(bundledAgent()).path());
        QFile::remove(bundledAgent());
        ASSERT_TRUE(QFile::link(agent, bundledAgent()));
    }

    /// Records every notification of these names that anyone posts.
    void observe(const QStringList &names)
    {
        for (const QString &name : names) {
            auto observed = DistributedNotifications::observe(name, nullptr, [this](const QString &posted, const QVariantMap &) {
                posts << posted;
            });
            ASSERT_TRUE(observed.ok()) << observed.errorText().toStdString();
            m_observers << observed.value();
        }
    }

    /// The controller, loaded.
    void loadPane(PaneController::Timing timing = {})
    {
        controller = std::make_unique<PaneController>(&ui, timing);
        controller->load();
    }

    bool becomes(const std::function<bool(const PaneState &)> &condition,
                 std::chrono::milliseconds limit = kPatience)
    {
        return TempRoot::waitUntil([&] { return condition(controller->state()); }, limit);
    }

    /// Everything posted before this call has been delivered (the bus keeps the order).
    void drainNotifications()
    {
        bool marked = false;
        auto marker = DistributedNotifications::observe(QStringLiteral("MDWKPaneTestMarker"), nullptr,
                                                        [&marked](const QString &, const QVariantMap &) { marked = true; });
        ASSERT_TRUE(marker.ok());
        ASSERT_TRUE(DistributedNotifications::post(QStringLiteral("MDWKPaneTestMarker")).ok());
        EXPECT_TRUE(TempRoot::waitUntil([&marked] { return marked; }));
        DistributedNotifications::removeObserver(marker.value());
    }

    static QString describe(const PaneState &state)
    {
        return QStringLiteral("[%1] switch %2%3, options %4%5%6%7, port field %8")
            .arg(state.statusText)
            .arg(state.switchOn ? QStringLiteral("on") : QStringLiteral("off"))
            .arg(state.switchEnabled ? QString() : QStringLiteral(" (disabled)"))
            .arg(int(state.autoUpdateCheckEnabled))
            .arg(int(state.updateCheckAtStartupEnabled))
            .arg(int(state.showMenuBarIconEnabled))
            .arg(int(state.enableMaintenanceEnabled))
            .arg(int(state.customPortFieldEnabled));
    }

    TempRoot root;
    RecordingUserInterface ui;
    QStringList posts;
    std::unique_ptr<PaneController> controller;

private:
    QList<DistributedNotifications::ObserverId> m_observers;
};
