// The workspace's "Returns" tab. Its screen is not available yet: the tab says so.

#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

QWidget* PharmacyWidget::buildReturns()
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, tr("Returns"));
    return page;
}
