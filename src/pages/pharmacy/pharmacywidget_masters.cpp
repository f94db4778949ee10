// The workspace's "Masters" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildMasters()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Masters"));
    return page;
}
