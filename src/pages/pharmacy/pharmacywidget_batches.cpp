// The workspace's "Batches & Stock" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildBatches()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Batches & Stock"));
    return page;
}

void PharmacyWidget::refreshBatches()
{
    // Nothing to read until the tab has its screen.
}
