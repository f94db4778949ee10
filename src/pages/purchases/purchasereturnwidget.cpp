/*
 * Fixes the shared return page to the purchase direction.
 */
#include "pages/purchases/purchasereturnwidget.h"

PurchaseReturnWidget::PurchaseReturnWidget(QWidget* parent)
    : ReturnPage(Direction::Purchase, parent)
{
}

PurchaseReturnWidget::~PurchaseReturnWidget() = default;

void PurchaseReturnWidget::openForPurchase(const QString& purchaseId)
{
    // The id is passed on as given, even when empty.
    openForInvoice(purchaseId);
}
