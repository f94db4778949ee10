#include "pages/purchases/purchasewidget.h"

#include "pages/shared/placeholderpage.h"

PurchaseWidget::PurchaseWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Purchase Entry"));
}

PurchaseWidget::~PurchaseWidget() = default;

void PurchaseWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}

void PurchaseWidget::startNewPurchase()
{
    PlaceholderPage::record(this, QStringLiteral("startNewPurchase"));
}

void PurchaseWidget::openPurchase(const QString& purchaseId)
{
    PlaceholderPage::record(this, QStringLiteral("openPurchase"), {purchaseId});
}

void PurchaseWidget::performPurchaseAction(const QString& purchaseId, const QString& action)
{
    PlaceholderPage::record(this, QStringLiteral("performPurchaseAction"), {purchaseId, action});
}

void PurchaseWidget::startPurchaseFromOrder(const QString& orderId)
{
    PlaceholderPage::record(this, QStringLiteral("startPurchaseFromOrder"), {orderId});
}

void PurchaseWidget::runPurchaseGuide()
{
    PlaceholderPage::record(this, QStringLiteral("runPurchaseGuide"));
}
