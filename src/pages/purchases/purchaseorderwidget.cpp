#include "pages/purchases/purchaseorderwidget.h"

#include "pages/shared/placeholderpage.h"

PurchaseOrderWidget::PurchaseOrderWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Purchase Order"));
}

PurchaseOrderWidget::~PurchaseOrderWidget() = default;

void PurchaseOrderWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
