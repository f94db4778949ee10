#include "pages/dashboard/dashboardwidget.h"

#include "pages/shared/placeholderpage.h"

DashboardWidget::DashboardWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Dashboard"));
}

DashboardWidget::~DashboardWidget() = default;

void DashboardWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
