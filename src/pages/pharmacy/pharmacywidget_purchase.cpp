// The workspace's "Purchase" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildPurchase()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Purchase"));
    return page;
}
