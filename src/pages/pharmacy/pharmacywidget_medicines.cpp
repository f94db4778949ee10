// The workspace's "Medicines" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildMedicines()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Medicines"));
    return page;
}

void PharmacyWidget::refreshMedicines()
{
    // Nothing to read until the tab has its screen.
}
