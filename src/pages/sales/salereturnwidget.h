#pragma once

#include "pages/shared/returnpage.h"

// Goods coming back from a customer against earlier sales invoices.
class SaleReturnWidget : public ReturnPage
{
    Q_OBJECT

public:
    explicit SaleReturnWidget(QWidget* parent = nullptr);
    ~SaleReturnWidget() override;

    // A new return on one sale: its customer (or the walk-in entry) chosen and the sale's
    // returnable lines listed.
    void openForSale(const QString& saleId);
};
