#include "pages/purchases/purchasereturnwidget.h"

#include "pages/shared/placeholderpage.h"

PurchaseReturnWidget::PurchaseReturnWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Purchase Return"));
}

PurchaseReturnWidget::~PurchaseReturnWidget() = default;

void PurchaseReturnWidget::refreshHistory()
{
    PlaceholderPage::record(this, QStringLiteral("refreshHistory"));
}

void PurchaseReturnWidget::openForPurchase(const QString& purchaseId)
{
    PlaceholderPage::record(this, QStringLiteral("openForPurchase"), {purchaseId});
}
