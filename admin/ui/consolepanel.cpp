/*
 * Passes the window's requests on to the panel's fetching controller and the controller's signals
 * out as the panel's own; without a controller the requests do nothing and the panel is not busy.
 */
#include "consolepanel.h"

ConsolePanel::ConsolePanel(PanelContext &context, QWidget *parent) : QWidget(parent), m_context(context) {}

ConsolePanel::~ConsolePanel() = default;

void ConsolePanel::setFetching(PanelFetching *controller)
{
    m_fetching = controller;
    // A second call would leave the earlier controller connected too.
    connect(controller, &PanelFetching::refreshed, this, &ConsolePanel::refreshed);
    connect(controller, &PanelFetching::busyChanged, this, &ConsolePanel::busyChanged);
}

void ConsolePanel::refresh()
{
    if (m_fetching)
        m_fetching->refresh();
}

void ConsolePanel::clearData()
{
    if (m_fetching)
        m_fetching->clear();
}

bool ConsolePanel::isBusy() const
{
    return m_fetching && m_fetching->isBusy();
}

void ConsolePanel::cancelProgress()
{
    if (m_fetching)
        m_fetching->stopSpinner();
}
