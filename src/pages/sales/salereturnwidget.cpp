/*
 * Sets the shared return page to sales and passes openForSale() on to it.
 */
#include "pages/sales/salereturnwidget.h"

SaleReturnWidget::SaleReturnWidget(QWidget* parent)
    : ReturnPage(Direction::Sale, parent)
{
}

SaleReturnWidget::~SaleReturnWidget() = default;

void SaleReturnWidget::openForSale(const QString& saleId)
{
    openForInvoice(saleId);
}
