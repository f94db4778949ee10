// The workspace's "Dashboard" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildDashboard()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Dashboard"));
    return page;
}

void PharmacyWidget::refreshDashboard()
{
    // Nothing to read until the tab has its screen.
}
