#pragma once

#include "agentcall.h"
#include "clientrow.h"
#include "consolepanel.h"
#include "roworder.h"

#include <QList>
#include <QPointer>

#include <functional>

class FanOutJob;
class PanelServices;

/// The fetching controller every panel derives from: refresh(), clear(), the busy state and the
/// first-fetch spinner written once. A refresh asks the panel for its call and workstations
/// (fetchCall()), runs it as the panel's one fetch (a newer refresh drops the older, whose answers
/// are never seen) and hands the ended job to fetched(), which builds the rows privately and
/// publishes them whole. The spinner runs while a fetch runs with nothing shown; clear() and the
/// status Cancel stop it too.
///
/// Main thread; nothing here waits for a workstation. `services` is not owned and outlives the
/// controller.
class PanelController : public PanelFetching
{
    Q_OBJECT
public:
    explicit PanelController(PanelServices &services, QObject *parent = nullptr);
    ~PanelController() override;

    void refresh() final;
    void clear() final;
    bool isBusy() const final { return !m_fetch.isNull() || m_building; }
    void stopSpinner() final;

protected:
    struct Fetch
    {
        AgentCall call;
        QList<ClientRow> targets;
    };

    PanelServices &services() const { return m_services; }
    /// The call of a refresh and the workstations it goes to (logs the refresh, if the panel does).
    virtual Fetch fetchCall() = 0;
    /// The fetch ended: every workstation answered or failed, or the job was cancelled (the
    /// status Cancel: the answers gathered so far). Builds and publishes the panel's data.
    virtual void fetched(const FanOutJob &job) = 0;
    /// Whether the panel shows data (no spinner for a refresh then).
    virtual bool hasData() const = 0;
    /// Drops the data the panel shows.
    virtual void dropData() = 0;

    /// For a fetched() whose data takes longer than a frame to build (the answers of hundreds of
    /// workstations): `build` runs on a worker thread and must use only what it holds by value,
    /// nothing of the controller; `publish` then gets its result on the main thread. The refresh
    /// stays busy, and refreshed() waits, until it is published; a newer refresh, clear() or the
    /// controller's end drops the result unpublished.
    template <typename Build, typename Publish>
    void buildOffMainThread(Build build, Publish publish)
    {
        startBuild([build = std::move(build), publish = std::move(publish)]() mutable -> std::function<void()> {
            return [result = build(), publish]() mutable { publish(std::move(result)); };
        });
    }

private:
    void setBusy(bool busy);
    void setSpinning(bool spinning);
    /// The refresh is over: its data is shown.
    void endRefresh();
    /// `build` runs on a worker and gives what publishes its result on the main thread.
    void startBuild(std::function<std::function<void()>()> build);

    PanelServices &m_services;   // not owned
    QPointer<FanOutJob> m_fetch;
    quint64 m_generation = 0;    // counts refreshes and clears: a build of an older one is dropped
    bool m_building = false;     // fetched() handed the building to a worker
    bool m_busy = false;
    bool m_spinning = false;
};

/// A fetching controller whose data is rows in one model with a `setRows()` and `rows()`: the
/// rows are put in the view's remembered order (setRowOrder(), set by the widget) before they
/// are published.
template <typename Row, typename Model>
class RowsController : public PanelController
{
public:
    using PanelController::PanelController;

    Model *model() { return &m_model; }
    void setRowOrder(RowOrder<Row> order) { m_order = std::move(order); }

protected:
    /// Publishes freshly built rows, ordered.
    void setRows(QList<Row> rows)
    {
        if (m_order)
            m_order(rows);
        m_model.setRows(rows);
    }
    bool hasData() const override { return !m_model.rows().isEmpty(); }
    void dropData() override { m_model.setRows({}); }

private:
    Model m_model;
    RowOrder<Row> m_order;
};
