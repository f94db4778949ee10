#pragma once

#include "pages/shared/returnpage.h"

// Goods going back to a supplier from the stock bought from them.
class PurchaseReturnWidget : public ReturnPage
{
    Q_OBJECT

public:
    explicit PurchaseReturnWidget(QWidget* parent = nullptr);
    ~PurchaseReturnWidget() override;

    // A new return on one purchase: its supplier chosen and the supplier's returnable
    // lines listed, filtered to that purchase.
    void openForPurchase(const QString& purchaseId);
};
