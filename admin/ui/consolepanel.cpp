#include "consolepanel.h"

ConsolePanel::ConsolePanel(PanelContext &context, QWidget *parent) : QWidget(parent), m_context(context) {}

ConsolePanel::~ConsolePanel() = default;
