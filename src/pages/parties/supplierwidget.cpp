#include "pages/parties/supplierwidget.h"

#include "pages/shared/placeholderpage.h"

SupplierWidget::SupplierWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Supplier List"));
}

SupplierWidget::~SupplierWidget() = default;

void SupplierWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
