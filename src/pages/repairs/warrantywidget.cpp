#include "pages/repairs/warrantywidget.h"

#include "pages/shared/placeholderpage.h"

WarrantyWidget::WarrantyWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Warranty Tracking"));
}

WarrantyWidget::~WarrantyWidget() = default;

void WarrantyWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
