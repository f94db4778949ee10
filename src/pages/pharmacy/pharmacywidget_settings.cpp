// The workspace's "Pharmacy Settings" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildSettings()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Pharmacy Settings"));
    return page;
}
