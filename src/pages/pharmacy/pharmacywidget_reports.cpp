// The workspace's "Reports" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildReports()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Reports"));
    return page;
}

void PharmacyWidget::runCurrentReport()
{
    // Nothing to read until the tab has its screen.
}
